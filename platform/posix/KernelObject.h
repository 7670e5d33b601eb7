#pragma once
// The objects behind the kernel HANDLEs on Linux (mutexes and processes).
//
// Every live handle is registered, so that a handle that was closed already,
// or never was one, is refused with a clear result instead of being followed.
#include "platform/Kernel.h"

namespace tarnis {

class TKernelObject {
public:
    virtual ~TKernelObject() = default;
    // Gives back what the object holds; it is deleted afterwards.
    virtual bool Close() = 0;
};

// Registers a new object and returns it as a handle (takes ownership).
HANDLE RegisterKernelObject(TKernelObject* object);
// The live object of `handle`, nullptr for a closed or unknown handle.
TKernelObject* FindKernelObject(HANDLE handle);

// The live object of `handle` if it is of type T, else nullptr.
template <class T>
T* KernelObjectAs(HANDLE handle)
{
    return dynamic_cast<T*>(FindKernelObject(handle));
}

}  // namespace tarnis
