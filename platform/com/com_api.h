#pragma once
// Component objects as the media layer's framework calls them: result codes, 128-bit
// identifiers, the unknown interface, task memory and creation by class. Our own declarations;
// the identifiers' values are our own too (nothing outside this player compares them).
#include <cstddef>
#include <cstdint>

namespace platform {
namespace com {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// No class of that identifier can be made here.
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

inline bool Succeeded(HRESULT result) { return result >= 0; }
inline bool Failed(HRESULT result) { return result < 0; }

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
using IID = GUID;
using CLSID = GUID;

extern const GUID GUID_NULL;
extern const IID IID_IUnknown;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Creation contexts and thread models the callers name.
inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;

// Task memory: blocks handed between objects and their callers. Null is accepted by the free.
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* block);
// Task-memory blocks alive now (tests check that nothing is left).
int64_t LiveTaskMemoryBlocks();
// For tests of the out-of-memory paths: the allocation after `successes` more succeed fails,
// once; a negative value turns it off.
void FailTaskMemoryAfter(int successes);

// Strings handed between objects: UTF-16 units with their length kept in front of them and a
// terminator after them. The string is the pointer to its first unit; null is the empty string.
using BSTR = char16_t*;
// A copy of `units` units of `text` (null: that many zero units); null when memory runs out.
BSTR SysAllocStringLen(const char16_t* text, uint32_t units);
// Null is accepted.
void SysFreeString(BSTR text);
// The units of the string, without its terminator; 0 for null.
uint32_t SysStringLen(BSTR text);
// Strings alive now (tests check that nothing is left).
int64_t LiveSysStrings();

// A class the program can make by identifier.
using ClassFactory = HRESULT (*)(IUnknown* outer, const IID& iid, void** out);
// Adds a class (a later entry with the same identifier replaces it).
void RegisterComClass(const CLSID& clsid, ClassFactory factory);
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid, void** out);
// The calling thread's apartment: the first initialisation enters one (S_OK), a later one of
// the same kind counts again (S_FALSE), one of the other kind is refused (RPC_E_CHANGED_MODE)
// and counts nothing; each CoUninitialize takes one count back, the last leaves the apartment.
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
HRESULT CoInitializeEx(void* reserved, uint32_t model);
void CoUninitialize();
// The calling thread's apartment (COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED) and its
// count of initialisations; -1 and 0 outside any.
int ComApartmentOfThread();
int ComInitCountOfThread();
// Frees the libraries of classes no longer in use. Every class of the registry is part of the
// program itself, so no library is ever loaded that this could free.
void CoFreeUnusedLibraries();

}  // namespace com
}  // namespace platform
