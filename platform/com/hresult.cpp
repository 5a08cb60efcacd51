/*
 * Turns HRESULT codes into text for messages. hresultHex gives the fixed-width hexadecimal form.
 * hresultText gives a short English description from a fixed table of the codes this runtime uses,
 * with a generic success or failure text for any code the table does not list.
 */
#include <cstdio>

#include "platform/com/types.h"

namespace ostrel::com {

std::string hresultHex(HRESULT hr) {
    char buf[16];
    // The cast to unsigned prints negative codes as their bit pattern: -1 becomes 0xFFFFFFFF and 5
    // becomes 0x00000005. The 16-byte buffer fits the ten characters and the NUL.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    // The returned std::string copies the buffer before the buffer goes out of scope.
    return buf;
}

std::string hresultText(HRESULT hr) {
    struct Row {
        HRESULT hr;
        const char* text;
    };
    // Static and constexpr, so the table needs no runtime initialisation. Rows are searched in
    // order and the first equal code wins.
    static constexpr Row kRows[] = {
        {S_OK, "The operation completed successfully"},
        {S_FALSE, "The operation completed with a negative answer"},
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_FAIL, "Unspecified error"},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_ACCESSDENIED, "Access is denied"},
        {E_OUTOFMEMORY, "Not enough memory"},
        {E_INVALIDARG, "One or more arguments are invalid"},
        {CLASS_E_NOAGGREGATION, "Class does not support aggregation"},
        {CLASS_E_CLASSNOTAVAILABLE, "The module does not serve the requested class"},
        {REGDB_E_READREGDB, "Could not read key from registry"},
        {REGDB_E_WRITEREGDB, "Could not write key to registry"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {SELFREG_E_TYPELIB, "Failed to register or unregister the type library"},
        {SELFREG_E_CLASS, "Failed to register or unregister the class"},
        {CO_E_NOTINITIALIZED, "CoInitialize has not been called"},
        {CO_E_DLLNOTFOUND, "The module of the class could not be loaded"},
        {CO_E_ERRORINDLL, "The module has an error in its image or lacks an entry point"},
        {HRESULT_FROM_WIN32(2), "The system cannot find the file specified"},
        {HRESULT_FROM_WIN32(126), "The specified module could not be found"},
        {HRESULT_FROM_WIN32(127), "The specified procedure could not be found"},
        {HRESULT_FROM_WIN32(1009), "The registry hive is damaged"},
        {HRESULT_FROM_WIN32(1011), "The registry hive could not be opened"},
        {HRESULT_FROM_WIN32(1012), "The registry could not be read"},
        {HRESULT_FROM_WIN32(1013), "The registry could not be written"},
        {DISP_E_UNKNOWNINTERFACE, "Unknown interface"},
        {DISP_E_MEMBERNOTFOUND, "Member not found"},
        {DISP_E_PARAMNOTFOUND, "Parameter not found"},
        {DISP_E_TYPEMISMATCH, "Type mismatch"},
        {DISP_E_UNKNOWNNAME, "Unknown name"},
        {DISP_E_NONAMEDARGS, "No named arguments"},
        {DISP_E_BADVARTYPE, "Bad variable type"},
        {DISP_E_EXCEPTION, "Exception occurred"},
        {DISP_E_BADINDEX, "Invalid index"},
        {DISP_E_BADPARAMCOUNT, "Invalid number of parameters"},
        {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional"},
        {TYPE_E_ELEMENTNOTFOUND, "Element not found"},
        {TYPE_E_REGISTRYACCESS, "Error accessing the registry for type information"},
        {TYPE_E_LIBNOTREGISTERED, "Library not registered"},
        {TYPE_E_CANTLOADLIBRARY, "Error loading type library"},
    };
    for (const Row& row : kRows)
        if (row.hr == hr)
            return row.text;
    // Unlisted codes are described only by their severity: any code SUCCEEDED accepts reads as
    // Success code, and every other code as Unknown error.
    return SUCCEEDED(hr) ? "Success code" : "Unknown error";
}

}  // namespace ostrel::com
