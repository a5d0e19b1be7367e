// Settings through QSettings: the user's configuration folder, one file per program.
#include <QSettings>
#include <QStringList>

#include "platform/ui/qt/qt.h"
#include "platform/ui/seam/settings_store.h"

namespace veskor::ui {

// Keeps the QSettings object behind store_, so that it lives as long as the SettingsStore.
// QSettings takes its two strings as organization and application: `application` names the folder
// and `file` the file in it.
struct SettingsStore::Store {
  QSettings settings;
  Store(std::string_view application, std::string_view file) : settings(qt::ToQt(application), qt::ToQt(file)) {}
};

SettingsStore::SettingsStore(std::string_view application, std::string_view file)
    : store_(std::make_unique<Store>(application, file)) {}

// Defined here, where Store is complete: unique_ptr cannot delete an incomplete type.
SettingsStore::~SettingsStore() = default;

std::optional<std::string> SettingsStore::String(std::string_view key) const {
  const QVariant value = store_->settings.value(qt::ToQt(key));
  // A key that was never stored gives an invalid QVariant, which tells it from a stored empty
  // string.
  if (!value.isValid()) return std::nullopt;
  return qt::FromQt(value.toString());
}

void SettingsStore::SetString(std::string_view key, std::string_view value) {
  store_->settings.setValue(qt::ToQt(key), qt::ToQt(value));
}

std::vector<std::string> SettingsStore::List(std::string_view key) const {
  std::vector<std::string> values;
  // A missing key converts to an empty list, and a value stored as a single string to a list of
  // one.
  for (const QString& value : store_->settings.value(qt::ToQt(key)).toStringList()) values.push_back(qt::FromQt(value));
  return values;
}

void SettingsStore::SetList(std::string_view key, const std::vector<std::string>& values) {
  QStringList list;
  for (const std::string& value : values) list << qt::ToQt(value);
  store_->settings.setValue(qt::ToQt(key), list);
}

std::vector<std::string> SettingsStore::Keys() const {
  std::vector<std::string> keys;
  for (const QString& key : store_->settings.allKeys()) keys.push_back(qt::FromQt(key));
  return keys;
}

void SettingsStore::Clear() { store_->settings.clear(); }

}  // namespace veskor::ui
