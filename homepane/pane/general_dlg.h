// CGeneralDlg, the overview pane: shows the node's page in a browser, turns clicks on "gpnl:"
// command links into LaunchEvent calls, saves the edited documentation and reports unsaved
// edits.
//
// The browser runs in another process, so every look at the page is asynchronous. The pane
// therefore keeps its own copy of the documentation text area: the text the page showed once
// filled (`baseline_`) and the text the area holds now (`shownDocumentation_`), updated from
// the page on every edit. IsModified and Save answer from these copies at once.
#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "homepane/com/plugin_dlg.h"
#include "homepane/pane/profile_values.h"
#include "homepane/pane/resizing_dialog.h"

class QLabel;
class QLineEdit;
class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace homepane {

class GpnlPage;
class PaneBridge;

class CGeneralDlg : public CPluginDlg {
  public:
    static constexpr int kFillTimerId = 1765;  // the console's number for the fill timer
    static constexpr int kFillPeriodMs = 100;
    static constexpr int kBrowserId = 18241;
    static constexpr int kFirstTabStopId = 18242;
    static constexpr int kLastTabStopId = 18243;

    explicit CGeneralDlg(QWidget* parent = nullptr);
    ~CGeneralDlg() override;

    std::pair<QWidget*, QWidget*> GetTabStops() override;
    bool IsModified() override;

    // Navigation check: true only for the pane's own pages. A command link goes to the console
    // and, like every other address, leaves the browser where it is.
    bool OnBeforeNavigate(const std::wstring& address);
    // A link clicked in the page, with its address as written.
    void OnLinkClicked(const std::wstring& address);
    void OnDocumentationEdited(const std::wstring& text);

    // The editable flag and the text area's current text (none when the page has no area).
    std::pair<std::optional<std::wstring>, bool> ReadDocumentation() const;

    QWebEngineView* Browser() const { return view_; }

  protected:
    void OnInitDialog() override;
    std::intptr_t OnPdpLoad(const PluginLoadRequest& request) override;
    std::intptr_t OnPdpSave() override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateTabStops();
    void CreateBrowser();
    void ConnectPageScript();
    void CreateLoadingLabel();
    bool Editable() const;
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void ComposePage();
    void FillValues();
    void StartFillTimer();
    void StopFillTimer();
    void SetFilled(bool filled);

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool showLoadingText_ = true;
    std::wstring loadingText_;
    std::optional<std::wstring> loadedDocumentation_;
    CommunityInfo communityInfo_;
    bool pageComposed_ = false;

    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
    GpnlPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    PaneBridge* bridge_ = nullptr;
    QLineEdit* firstTabStop_ = nullptr;
    QLineEdit* lastTabStop_ = nullptr;
    QLabel* loadingLabel_ = nullptr;
    std::unique_ptr<ResizingLayout> resizer_;

    std::wstring app_;
    std::wstring extraData_;
    int category_ = 0;

    int fillTimer_ = 0;
    bool probing_ = false;
    bool filled_ = false;
    unsigned generation_ = 0;  // one per Load: answers for an older page are dropped
    std::optional<std::wstring> shownDocumentation_;
    std::wstring baseline_;
};

}  // namespace homepane
