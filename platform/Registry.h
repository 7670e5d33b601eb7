#pragma once
// The system registry, as far as the launcher writes it. No write ever loses
// another key or value.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SysUtils.h"

namespace tarnis {

using HKEY = uintptr_t;
#ifndef HKEY_CURRENT_USER  // <windows.h> defines these as macros, with the same values
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
#endif
#ifndef KEY_ALL_ACCESS  // <windows.h> defines these as macros, with the same values
constexpr uint32_t KEY_ALL_ACCESS = 0xF003Fu;
#endif

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TRegistry {
public:
    explicit TRegistry(uint32_t access = KEY_ALL_ACCESS);
    ~TRegistry();  // closes the key
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey = HKEY_CURRENT_USER;

    // Opens `key` below the root ("\" separated; a leading "\" is allowed),
    // creating it when `canCreate`. False when it can be neither opened nor created.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();
    // Sets a string value on the open key; raises ERegistryException when it
    // cannot be written (no open key, store not writable).
    void WriteString(const std::string& name, const std::string& value);
    // Reads a string value of the open key ("" when missing).
    std::string ReadString(const std::string& name);

private:
    struct TKey;
    uint32_t access_;
    std::unique_ptr<TKey> key_;
};

}  // namespace tarnis
