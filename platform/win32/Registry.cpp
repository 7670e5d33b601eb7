// The registry on Windows: the system's own, through RegCreateKeyExA and
// RegSetValueExA.
//
// The release program is a 32-bit one, as the game and its tools are; the
// 64-bit build opens the 32-bit view (KEY_WOW64_32KEY), so both builds write
// where a 32-bit game reads. For a standard user Windows redirects a write
// below HKEY_LOCAL_MACHINE into the user's virtual store, which the 32-bit
// game reads back the same way.
//
// Provides: TRegistry.
#include <windows.h>

#include "platform/Registry.h"

namespace tarnis {

struct TRegistry::TKey {
    ::HKEY handle = nullptr;
};

namespace {

// A root key as the system knows it. Code built without <windows.h> holds
// the roots as 32-bit numbers, code built with it as sign-extended handles:
// both mean the same key.
::HKEY SystemRoot(tarnis::HKEY root)
{
    const auto low = static_cast<LONG>(static_cast<uint32_t>(root));
    return reinterpret_cast<::HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(low)));
}

REGSAM SystemAccess(uint32_t access)
{
    REGSAM sam = access;
#ifdef _WIN64
    sam |= KEY_WOW64_32KEY;
#endif
    return sam;
}

}  // namespace

TRegistry::TRegistry(uint32_t access) : access_(access) {}

TRegistry::~TRegistry()
{
    CloseKey();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    CloseKey();
    std::string path = key;
    if (!path.empty() && path.front() == '\\') path.erase(0, 1);
    ::HKEY handle = nullptr;
    LONG result;
    if (canCreate) {
        result = ::RegCreateKeyExA(SystemRoot(RootKey), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   SystemAccess(access_), nullptr, &handle, nullptr);
    } else {
        result = ::RegOpenKeyExA(SystemRoot(RootKey), path.c_str(), 0, SystemAccess(access_), &handle);
    }
    if (result != ERROR_SUCCESS) return false;
    key_ = std::make_unique<TKey>();
    key_->handle = handle;
    return true;
}

void TRegistry::CloseKey()
{
    if (key_ && key_->handle) ::RegCloseKey(key_->handle);
    key_.reset();
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    if (!key_) throw ERegistryException("Failed to set data for '" + name + "'");
    const LONG result = ::RegSetValueExA(key_->handle, name.c_str(), 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(value.c_str()),
                                         static_cast<DWORD>(value.size() + 1));
    if (result != ERROR_SUCCESS) throw ERegistryException("Failed to set data for '" + name + "'");
}

std::string TRegistry::ReadString(const std::string& name)
{
    if (!key_) return std::string();
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExA(key_->handle, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return std::string();
    std::string value(size, '\0');
    if (::RegQueryValueExA(key_->handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                           &size) != ERROR_SUCCESS)
        return std::string();
    value.resize(size);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    return value;
}

}  // namespace tarnis
