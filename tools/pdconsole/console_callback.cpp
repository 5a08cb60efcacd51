/*
 * Implements the console's callback object. LaunchEvent copies its BSTR arguments into a
 * LaunchEventRecord, prints it with formatLine, flushes stdout, and only then hands it to the
 * listener if one is set. describe turns the same record into the sentence for the window's log.
 * The menu, toolbar and accelerator calls are accepted without effect, and the object's lifetime
 * follows the atomic count in refs_.
 */
#include "tools/pdconsole/console_callback.h"

#include <cstdio>
#include <new>

#include "platform/text/utf.h"
#include "tools/pdconsole/categories.h"

namespace tools::pdconsole {

ComPtr<ConsoleCallback> ConsoleCallback::create() {
    return ComPtr<ConsoleCallback>(new ConsoleCallback);  // the count owns the object
}

HRESULT ConsoleCallback::QueryInterface(REFIID riid, void** ppv) {
    return answerQuery(static_cast<IPDPluginCallback*>(this), riid,
                       {IID_IUnknown, IID_IDispatch, IID_IPDPluginCallback}, ppv);
}

// The object may be deleted on this path, so the value comes from the local copy and never from
// refs_.
ULONG ConsoleCallback::Release() {
    const ULONG count = --refs_;
    if (count == 0)
        delete this;  // COM objects own themselves through their count
    return count;
}

// Fields keep the record's order, e.g. command "set_dirty", number 1, no argument, not synchronous
// gives "LaunchEvent\tset_dirty\t1\t\t0".
std::string ConsoleCallback::formatLine(const LaunchEventRecord& r) {
    using ostrel::text::utf16ToUtf8;
    return "LaunchEvent\t" + utf16ToUtf8(r.command) + "\t" + std::to_string(r.number) + "\t" +
           utf16ToUtf8(r.argument) + "\t" + (r.synchronous ? "1" : "0");
}

QString ConsoleCallback::describe(const LaunchEventRecord& r) {
    const QString command = QString::fromStdU16String(r.command);
    QString text;
    if (r.command == u"switch_category") {
        text = QStringLiteral("Switch to \u201c%1\u201d")
                   .arg(categoryWords(static_cast<PDP_CATEGORY>(r.number)));
    } else if (r.command == u"execute_command") {
        text = QStringLiteral("Run console command %1").arg(r.number);
    } else if (r.command == u"set_dirty") {
        text = r.number ? QStringLiteral("The documentation has unsaved changes")
                        : QStringLiteral("The documentation is saved");
    } else {
        text = QStringLiteral("Command \u201c%1\u201d").arg(command);
    }
    // The parenthesis opened here is closed by the return, after the optional argument and
    // synchronous parts, e.g. "Switch to “General” (switch_category 3)".
    text += QStringLiteral(" (%1 %2").arg(command).arg(r.number);
    if (!r.argument.empty()) {
        text +=
            QStringLiteral(", argument \u201c%1\u201d").arg(QString::fromStdU16String(r.argument));
    }
    if (r.synchronous) {
        text += QStringLiteral(", synchronous");
    }
    return text + QLatin1Char(')');
}

HRESULT ConsoleCallback::LaunchEvent(BSTR bstrCmd, INT nArg, BSTR bstrArg, LONG bSynchronous,
                                     VARIANT* vRes) {
    const LaunchEventRecord record{std::u16string(bstrView(bstrCmd)), nArg,
                                   std::u16string(bstrView(bstrArg)), bSynchronous != 0};
    // Flushed before the listener runs, so a script reading stdout gets the line before the
    // window's log reacts.
    const std::string line = formatLine(record) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (vRes)
        VariantInit(vRes);  // this console has no result to give
    if (listener_)
        listener_(record);
    return S_OK;
}

// S_FALSE with a null name tells the caller that nothing was chosen, as distinct from a failure.
HRESULT ConsoleCallback::BrowseForProfile(PDP_CATEGORY, BSTR, BSTR, BSTR, BSTR* bstrProfileName) {
    if (!bstrProfileName)
        return E_POINTER;
    *bstrProfileName = nullptr;  // nothing chosen
    return S_FALSE;
}

}  // namespace tools::pdconsole
