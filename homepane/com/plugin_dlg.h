// CPluginDlg, the base of every plug-in pane: the console's callback, the dirty flag and its
// "set_dirty" notification, the tab stops the console uses to move focus in and out, and the
// pane messages the plug-in object delivers synchronously.
#pragma once

#include <QEvent>
#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>

#include "homepane/com/plugin_interfaces.h"

namespace homepane {

// The pane messages keep the console's numbers (WM_APP + n); each is delivered as a Qt event of
// the same type number, sent synchronously, with a pointer to its request record (valid only
// during the call).
inline constexpr int WM_APP = 0x8000;
inline constexpr int WM_PDP_LOAD = WM_APP + 0;            // PluginLoadRequest
inline constexpr int WM_PDP_SAVE = WM_APP + 1;            // no record
inline constexpr int WM_PDP_COPYTO = WM_APP + 2;          // std::u16string target identifier
inline constexpr int WM_PDP_CLEAR = WM_APP + 3;           // no record
inline constexpr int WM_PDP_EXECUTECOMMAND = WM_APP + 4;  // PluginCommandRequest

// Dialog template number of the pane.
inline constexpr int IDD_PLUGIN_PANE = 18201;

struct PluginLoadRequest {
    std::u16string app;
    std::u16string extraData;
    INT category = 0;
};

struct PluginCommandRequest {
    std::u16string command;
    INT number = 0;
    std::u16string argument;
};

class PaneMessageEvent : public QEvent {
  public:
    PaneMessageEvent(int message, const void* lParam)
        : QEvent(static_cast<QEvent::Type>(message)), message_(message), lParam_(lParam) {}
    int message() const { return message_; }
    const void* lParam() const { return lParam_; }
    std::intptr_t result = 0;

  private:
    int message_;
    const void* lParam_;
};

class CPluginDlg : public QWidget {
    Q_OBJECT
  public:
    explicit CPluginDlg(QWidget* parent = nullptr);
    ~CPluginDlg() override;  // releases the callback
    CPluginDlg(const CPluginDlg&) = delete;
    CPluginDlg& operator=(const CPluginDlg&) = delete;

    // Makes the pane a child window of `parent` (hidden, as the template says: the console shows
    // it) and runs OnInitDialog. False when the window cannot be made.
    bool Create(QWidget* parent);

    // Keeps a counted reference: AddRef on the new callback, Release on the old one.
    void SetCallback(IPDPluginCallback* callback);
    IPDPluginCallback* Callback() const { return callback_.get(); }

    // Stores the flag and tells the console: LaunchEvent("set_dirty", 1 or 0, "", false, null).
    void SetDirty(bool flag);

    // First and last window of the pane's tab order; both null in the base.
    virtual std::pair<QWidget*, QWidget*> GetTabStops();
    // Unsaved edits; the dirty flag in the base.
    virtual bool IsModified();

    // Delivers a pane message synchronously and returns the handler's result (0 when the pane
    // does not handle it). Exceptions never leave a handler.
    static std::intptr_t SendPaneMessage(CPluginDlg* pane, int message, const void* lParam);

  protected:
    // Builds the pane's children once the window exists; the base does nothing.
    virtual void OnInitDialog() {}

    // Pane message handlers; the results are those of the window procedure (1 = handled).
    virtual std::intptr_t OnPdpLoad(const PluginLoadRequest&) { return 0; }
    virtual std::intptr_t OnPdpSave() { return 0; }
    virtual std::intptr_t OnPdpCopyTo(const std::u16string&) { return 0; }
    virtual std::intptr_t OnPdpClear() { return 0; }
    virtual std::intptr_t OnPdpExecuteCommand(const PluginCommandRequest&) { return 0; }

    bool event(QEvent* e) override;

    bool dirty_ = false;

  private:
    ComPtr<IPDPluginCallback> callback_;
};

}  // namespace homepane
