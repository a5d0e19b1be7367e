// What a program remembers between runs, by keys of the form "group/name". With Qt it is the
// user's configuration folder (~/.config/APPLICATION/FILE.conf); on Windows the registry,
// HKEY_CURRENT_USER\Software\APPLICATION, unless an INI file named like the program lies beside
// it (veskor.ini beside veskor.exe: a portable copy keeps its settings there).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veskor::ui {

class SettingsStore {
 public:
  // `file` names the Qt backend's file; Windows keeps one key per application.
  SettingsStore(std::string_view application, std::string_view file);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  std::optional<std::string> String(std::string_view key) const;
  void SetString(std::string_view key, std::string_view value);
  std::vector<std::string> List(std::string_view key) const;
  void SetList(std::string_view key, const std::vector<std::string>& values);
  // Every key that holds something, in no particular order.
  std::vector<std::string> Keys() const;
  // Forgets everything (tests start from nothing).
  void Clear();

 private:
  struct Store;
  std::unique_ptr<Store> store_;
};

}  // namespace veskor::ui
