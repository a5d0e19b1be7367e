// Settings on Windows: values under HKEY_CURRENT_USER\Software\APPLICATION, "group/name" being
// the subkey "group" and the value "name"; or, when an INI file named like the program lies
// beside it, that file ([group] name=...). A list is a subkey (a section) of its own with
// "size" and the entries "1" to "size", so that empty entries survive. The INI file is UTF-16,
// which the profile functions keep once the file starts with its byte-order mark.
#include "platform/ui/seam/settings_store.h"

#include "platform/ui/win32/win32.h"

#include <algorithm>
#include <cwchar>

namespace veskor::ui {
namespace {

using win32::Narrow;
using win32::Widen;

// "group/name" as a subkey path and a value name.
std::pair<std::wstring, std::wstring> Split(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  std::wstring group = slash == std::string_view::npos ? std::wstring() : Widen(key.substr(0, slash));
  for (wchar_t& c : group) {
    if (c == L'/') c = L'\\';
  }
  return {group, Widen(slash == std::string_view::npos ? key : key.substr(slash + 1))};
}

std::wstring BesideProgram() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size()) {
    path.resize(path.size() * 2);
  }
  path.resize(length);
  const std::size_t dot = path.rfind(L'.');
  const std::size_t slash = path.find_last_of(L"\\/");
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.resize(dot);
  return path + L".ini";
}

}  // namespace

struct SettingsStore::Store {
  std::wstring root;  // the registry key under HKEY_CURRENT_USER
  std::wstring ini;   // or the INI file

  std::optional<std::wstring> Read(const std::wstring& group, const std::wstring& name) const {
    if (!ini.empty()) {
      // A value that is not there reads as the default, which no written value can be.
      static const wchar_t kAbsent[] = L"\x1f";
      std::wstring value(4096, L'\0');
      for (;;) {
        const DWORD length = ::GetPrivateProfileStringW(group.c_str(), name.c_str(), kAbsent, value.data(),
                                                        static_cast<DWORD>(value.size()), ini.c_str());
        if (length + 1 < value.size()) {
          value.resize(length);
          break;
        }
        value.resize(value.size() * 2);
      }
      if (value == kAbsent) return std::nullopt;
      return value;
    }
    DWORD bytes = 0;
    const std::wstring key = root + L"\\" + group;
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    value.resize(std::wcslen(value.c_str()));
    return value;
  }

  void Write(const std::wstring& group, const std::wstring& name, const std::wstring& value) const {
    if (!ini.empty()) {
      // Quotes keep the blanks at either end; the profile functions take them off again.
      ::WritePrivateProfileStringW(group.c_str(), name.c_str(), (L"\"" + value + L"\"").c_str(), ini.c_str());
      return;
    }
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, (root + L"\\" + group).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
      return;
    }
    ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }

  void ClearAll() const {
    if (!ini.empty()) {
      // An empty UTF-16 file.
      const HANDLE file = ::CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return;
      const unsigned char mark[] = {0xFF, 0xFE};
      DWORD written = 0;
      ::WriteFile(file, mark, sizeof mark, &written, nullptr);
      ::CloseHandle(file);
      return;
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
  }
};

SettingsStore::SettingsStore(std::string_view application, std::string_view) : store_(std::make_unique<Store>()) {
  const std::wstring ini = BesideProgram();
  if (::GetFileAttributesW(ini.c_str()) != INVALID_FILE_ATTRIBUTES) {
    store_->ini = ini;
    // A file left empty by hand becomes a UTF-16 one, or Chinese paths would not survive.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(ini.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow == 0 && data.nFileSizeHigh == 0) {
      store_->ClearAll();
    }
  } else {
    store_->root = L"Software\\" + Widen(application);
  }
}

SettingsStore::~SettingsStore() = default;

std::optional<std::string> SettingsStore::String(std::string_view key) const {
  const auto [group, name] = Split(key);
  const auto value = store_->Read(group, name);
  if (!value) return std::nullopt;
  return Narrow(*value);
}

void SettingsStore::SetString(std::string_view key, std::string_view value) {
  const auto [group, name] = Split(key);
  store_->Write(group, name, Widen(value));
}

std::vector<std::string> SettingsStore::List(std::string_view key) const {
  const auto [group, name] = Split(key);
  const std::wstring section = group.empty() ? name : group + L"\\" + name;
  const auto size = store_->Read(section, L"size");
  std::vector<std::string> values;
  const long count = size ? std::wcstol(size->c_str(), nullptr, 10) : 0;
  for (long i = 1; i <= count && i <= 100000; ++i) {
    values.push_back(Narrow(store_->Read(section, std::to_wstring(i)).value_or(std::wstring())));
  }
  return values;
}

void SettingsStore::SetList(std::string_view key, const std::vector<std::string>& values) {
  const auto [group, name] = Split(key);
  const std::wstring section = group.empty() ? name : group + L"\\" + name;
  for (std::size_t i = 0; i < values.size(); ++i) store_->Write(section, std::to_wstring(i + 1), Widen(values[i]));
  store_->Write(section, L"size", std::to_wstring(values.size()));
}

namespace {

// "a\b" and a name as the key "a/b/name"; a list's section stands for the list's key.
std::string KeyOf(std::wstring group, const std::wstring& name) {
  for (wchar_t& c : group) {
    if (c == L'\\') c = L'/';
  }
  return Narrow(group.empty() ? name : group + L"/" + name);
}

// The names a double-zero-ended buffer of the profile functions holds.
std::vector<std::wstring> ProfileNames(const wchar_t* section, const std::wstring& ini) {
  std::wstring buffer(4096, L'\0');
  for (;;) {
    const DWORD length = section == nullptr
                             ? ::GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), ini.c_str())
                             : ::GetPrivateProfileStringW(section, nullptr, L"", buffer.data(), static_cast<DWORD>(buffer.size()),
                                                          ini.c_str());
    if (length + 2 < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::vector<std::wstring> names;
  for (std::size_t at = 0; at < buffer.size();) {
    const std::size_t end = buffer.find(L'\0', at);
    const std::wstring name = buffer.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
    if (!name.empty()) names.push_back(name);
    if (end == std::wstring::npos) break;
    at = end + 1;
  }
  return names;
}

void RegistryKeys(HKEY parent, const std::wstring& path, std::vector<std::string>& keys) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  const std::size_t slash = path.find(L'\\', path.find(L'\\') + 1);  // past "Software\APPLICATION"
  const std::wstring group = slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
  wchar_t name[16384];
  bool list = false;
  std::vector<std::wstring> values;
  for (DWORD i = 0;; ++i) {
    DWORD length = 16384;
    if (::RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    values.emplace_back(name, length);
    if (values.back() == L"size") list = true;
  }
  if (list && !group.empty()) {
    keys.push_back(KeyOf(group, L"").substr(0, KeyOf(group, L"").size() - 1));
  } else {
    for (const std::wstring& value : values) keys.push_back(KeyOf(group, value));
  }
  for (DWORD i = 0;; ++i) {
    DWORD length = 16384;
    if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    RegistryKeys(parent, path + L"\\" + std::wstring(name, length), keys);
  }
  ::RegCloseKey(key);
}

}  // namespace

std::vector<std::string> SettingsStore::Keys() const {
  std::vector<std::string> keys;
  if (store_->ini.empty()) {
    RegistryKeys(HKEY_CURRENT_USER, store_->root, keys);
    return keys;
  }
  for (const std::wstring& section : ProfileNames(nullptr, store_->ini)) {
    const std::vector<std::wstring> names = ProfileNames(section.c_str(), store_->ini);
    if (std::find(names.begin(), names.end(), L"size") != names.end()) {
      keys.push_back(KeyOf(section, L"").substr(0, KeyOf(section, L"").size() - 1));
      continue;
    }
    for (const std::wstring& name : names) keys.push_back(KeyOf(section, name));
  }
  return keys;
}

void SettingsStore::Clear() { store_->ClearAll(); }

}  // namespace veskor::ui
