// Basic COM types for the in-process runtime: the integer widths of the Windows ABI (LONG is 32
// bits even though `long` is 64 on Linux), GUIDs, HRESULT and the standard result codes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/guid.h"

namespace ostrel::com {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using MEMBERID = DISPID;
using HRESULT = std::int32_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

using GUID = ::ostrel::Guid;
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};

// The sign bit marks failure, so every non-negative code succeeds: S_FALSE (1) passes SUCCEEDED
// just like S_OK, and a caller that must tell them apart compares with S_OK.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
// Any code with the top bit set is negative as an int32, e.g. 0x80004005 (E_FAIL) gives FAILED
// true.
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// Takes the code as written in unsigned hex; the cast to int32 turns values from 0x80000000 up
// into the negative numbers FAILED expects.
constexpr HRESULT MakeHResult(std::uint32_t value) {
    return static_cast<HRESULT>(value);
}
// A Win32 status code as an HRESULT (facility WIN32), as HRESULT_FROM_WIN32 does.
constexpr HRESULT HRESULT_FROM_WIN32(long status) {
    // Zero and negative statuses pass through unchanged, so 0 stays S_OK; a positive one keeps
    // only its low 16 bits under 0x8007, e.g. 5 gives 0x80070005 (E_ACCESSDENIED) and 87 gives
    // 0x80070057 (E_INVALIDARG).
    return status <= 0 ? static_cast<HRESULT>(status)
                       : MakeHResult((static_cast<std::uint32_t>(status) & 0xFFFF) | 0x80070000u);
}

// The two success codes; every constant below is negative.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
// These three are Win32 codes in HRESULT form: each equals HRESULT_FROM_WIN32 of its low 16 bits,
// e.g. HRESULT_FROM_WIN32(14) == E_OUTOFMEMORY.
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
// Class-factory, registration, self-registration and COM-startup codes, all in the 0x8004xxxx
// range.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeHResult(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHResult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9);
// OLE Automation codes from the dispatch (DISP_E_) and type-library (TYPE_E_) ranges, all in
// 0x8002xxxx.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802B);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHResult(0x8002801C);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeHResult(0x8002801D);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHResult(0x80029C4A);

// "0x80070057" style text of a result.
std::string hresultHex(HRESULT hr);
// A readable English reason for a result, e.g. "One or more arguments are invalid".
std::string hresultText(HRESULT hr);

}  // namespace ostrel::com
