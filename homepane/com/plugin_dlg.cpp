/*
 * Implements the pane base. Create reparents the widget hidden and runs OnInitDialog, and
 * SetCallback and SetDirty keep and notify the console's callback. SendPaneMessage turns a pane
 * message into a synchronous Qt event whose result event() fills from the matching OnPdp handler.
 */
#include "homepane/com/plugin_dlg.h"

#include <QCoreApplication>
#include <exception>

namespace homepane {

CPluginDlg::CPluginDlg(QWidget* parent) : QWidget(parent) {}

CPluginDlg::~CPluginDlg() = default;

bool CPluginDlg::Create(QWidget* parent) {
    // A null parent gives Qt::Window, so the pane becomes a top-level window instead of failing;
    // Create returns true in every case.
    setParent(parent, parent ? Qt::Widget : Qt::Window);
    setVisible(false);
    OnInitDialog();
    return true;
}

void CPluginDlg::SetCallback(IPDPluginCallback* callback) {
    if (callback != callback_.get())
        callback_ = ComPtr<IPDPluginCallback>(callback);
}

void CPluginDlg::SetDirty(bool flag) {
    dirty_ = flag;
    if (!callback_)
        return;
    Bstr command(u"set_dirty");
    Bstr empty(u"");
    // bSynchronous is 0 and vRes is null, so no result is asked for, and the console's HRESULT is
    // ignored.
    callback_->LaunchEvent(command.get(), flag ? 1 : 0, empty.get(), 0, nullptr);
}

std::pair<QWidget*, QWidget*> CPluginDlg::GetTabStops() {
    return {nullptr, nullptr};
}

bool CPluginDlg::IsModified() {
    return dirty_;
}

std::intptr_t CPluginDlg::SendPaneMessage(CPluginDlg* pane, int message, const void* lParam) {
    if (!pane)
        return 0;
    PaneMessageEvent e(message, lParam);
    // sendEvent calls event() before returning, so the request record is still alive while the
    // handler reads it; an unhandled message leaves result at 0.
    QCoreApplication::sendEvent(pane, &e);
    return e.result;
}

bool CPluginDlg::event(QEvent* e) {
    const int type = static_cast<int>(e->type());
    // Only types WM_APP+0 to WM_APP+4 that arrive as a PaneMessageEvent are dispatched here;
    // anything else goes to QWidget.
    if (type < WM_PDP_LOAD || type > WM_PDP_EXECUTECOMMAND)
        return QWidget::event(e);
    auto* message = dynamic_cast<PaneMessageEvent*>(e);
    if (!message)
        return QWidget::event(e);
    // Failures inside a pane stay inside it: the console is never told.
    try {
        const void* p = message->lParam();
        switch (type) {
            case WM_PDP_LOAD:
                message->result = OnPdpLoad(*static_cast<const PluginLoadRequest*>(p));
                break;
            case WM_PDP_SAVE:
                message->result = OnPdpSave();
                break;
            case WM_PDP_COPYTO:
                message->result = OnPdpCopyTo(*static_cast<const std::u16string*>(p));
                break;
            case WM_PDP_CLEAR:
                message->result = OnPdpClear();
                break;
            case WM_PDP_EXECUTECOMMAND:
                message->result = OnPdpExecuteCommand(*static_cast<const PluginCommandRequest*>(p));
                break;
        }
    } catch (const std::exception&) {
        // A throwing handler reports 0, the same as an unhandled message, and the event still
        // counts as handled.
        message->result = 0;
    }
    return true;
}

}  // namespace homepane
