#include "homepane/pane/general_dlg.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "admin_protocol/object_tag.h"
#include "homepane/pane/command_link.h"
#include "homepane/pane/gpnl_page.h"
#include "homepane/pane/gpnl_scheme.h"
#include "homepane/pane/page_composer.h"
#include "homepane/pane/pane_scripts.h"
#include "homepane/pane/profile_database.h"
#include "homepane/pane/strings.h"
#include "platform/text/utf.h"

namespace homepane {

using ostrel::profiles::ObjectTag;
using ostrel::profiles::ParseObjectTag;

namespace {

const QUrl kBlank(QStringLiteral("about:blank"));
constexpr auto kPaneWorld = QWebEngineScript::ApplicationWorld;  // page scripts cannot reach it
constexpr char kFilledProperty[] = "ostrelPageFilled";
const QString kDocumentationProbe =
    QStringLiteral("document.getElementById('DESCRIPTION') !== null");

// The pane's size as its dialog template gives it: 334 x 201 dialog units.
constexpr int kPaneWidth = 668;
constexpr int kPaneHeight = 402;

}  // namespace

CGeneralDlg::CGeneralDlg(QWidget* parent)
    : CPluginDlg(parent), loadingText_(LoadString(StringId::IDS_LOADING)) {}

CGeneralDlg::~CGeneralDlg() {
    *alive_ = false;
    StopFillTimer();
    // The page goes before its profile.
    delete view_;
    view_ = nullptr;
    page_ = nullptr;
}

void CGeneralDlg::OnInitDialog() {
    InitPaneResources();
    resize(kPaneWidth, kPaneHeight);
    resizer_ = std::make_unique<ResizingLayout>(this, ShrinkLimit::None);

    CreateTabStops();
    CreateBrowser();
    ConnectPageScript();
    setTabOrder(firstTabStop_, view_);
    setTabOrder(view_, lastTabStop_);
    CreateLoadingLabel();

    resizer_->Initialize(SizeGrip::Hidden);
    resizer_->AddAnchor(kBrowserId, 0, 0);
    view_->setGeometry(rect());
    loadingLabel_->setGeometry(rect());
    loadingLabel_->raise();
}

void CGeneralDlg::CreateTabStops() {
    firstTabStop_ = new QLineEdit(this);
    lastTabStop_ = new QLineEdit(this);
    for (QLineEdit* stop : {firstTabStop_, lastTabStop_}) {
        stop->setGeometry(0, 0, 0, 0);
        stop->installEventFilter(this);
    }
    SetControlId(firstTabStop_, kFirstTabStopId);
    SetControlId(lastTabStop_, kLastTabStopId);
}

void CGeneralDlg::CreateBrowser() {
    profile_ = new QWebEngineProfile(this);  // off the record: the pane stores nothing
    InstallGpnlSchemeHandler(profile_);
    view_ = new QWebEngineView(this);
    SetControlId(view_, kBrowserId);
    page_ = new GpnlPage(profile_, view_, this);
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);

    auto alive = alive_;
    QObject::connect(page_, &QWebEnginePage::loadingChanged, this,
                     [this, alive](const QWebEngineLoadingInfo& info) {
                         if (*alive) {
                             OnLoadingChanged(info);
                         }
                     });
}

// Every page gets the bridge script in the pane's own script world, and reaches the pane
// through the web channel's "pane" object.
void CGeneralDlg::ConnectPageScript() {
    bridge_ = new PaneBridge(this);
    bridge_->setParent(this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("pane"), bridge_);
    page_->setWebChannel(channel_, kPaneWorld);
    QWebEngineScript script;
    script.setName(QStringLiteral("ostrel-pane"));
    script.setSourceCode(PaneBridgeScript());
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(kPaneWorld);
    script.setRunsOnSubFrames(false);
    page_->scripts().insert(script);
}

void CGeneralDlg::CreateLoadingLabel() {
    loadingLabel_ = new QLabel(QString::fromStdWString(loadingText_), this);
    loadingLabel_->setAlignment(Qt::AlignCenter);
    loadingLabel_->setAutoFillBackground(true);
    loadingLabel_->setVisible(showLoadingText_);
}

std::pair<QWidget*, QWidget*> CGeneralDlg::GetTabStops() {
    return {firstTabStop_, lastTabStop_};
}

bool CGeneralDlg::Editable() const {
    if (category_ == PDP_CAT_SECURITY_LEVEL) {
        return true;
    }
    if (category_ != PDP_CAT_GENERAL) {
        return false;
    }
    const std::wstring name = ParseObjectTag(app_).name;
    return name == L"application" || name == L"component";
}

std::pair<std::optional<std::wstring>, bool> CGeneralDlg::ReadDocumentation() const {
    if (!Editable()) {
        return {std::nullopt, false};
    }
    return {shownDocumentation_, true};
}

bool CGeneralDlg::IsModified() {
    const auto [text, editable] = ReadDocumentation();
    // The text the page showed once filled is the reference: a template text left alone is
    // not an edit.
    return editable && text && *text != baseline_;
}

std::intptr_t CGeneralDlg::OnPdpLoad(const PluginLoadRequest& request) {
    app_ = ostrel::text::fromUtf16(request.app);
    extraData_ = ostrel::text::fromUtf16(request.extraData);
    category_ = request.category;

    // Every load shows its own node afresh.
    ++generation_;
    StopFillTimer();
    probing_ = false;
    pageComposed_ = false;
    SetFilled(false);
    shownDocumentation_.reset();
    baseline_.clear();
    loadedDocumentation_.reset();
    if (loadingLabel_) {
        loadingLabel_->setVisible(showLoadingText_);
    }

    bool connected = true;
    try {
        ProfileDatabase::Instance().Open();
    } catch (const transaction_exception&) {
        // The page still shows, with its template texts: a console without the profile
        // database must be able to show every node. The reads below would fail anyway.
        connected = false;
    }
    if (connected && ParseObjectTag(app_).name == L"application") {
        try {
            communityInfo_ = ReadCommunityInfo(app_);
        } catch (const std::exception&) {
            // A damaged record must not show another program's community data.
            communityInfo_ = CommunityInfo();
        }
    }
    if (page_) {
        page_->load(kBlank);
    }
    return 1;
}

void CGeneralDlg::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        return;
    }
    if (!pageComposed_ && info.url() == kBlank) {
        pageComposed_ = true;
        ComposePage();
        StopFillTimer();
        StartFillTimer();
        return;
    }
    if (pageComposed_ && info.url() != kBlank && loadingLabel_) {
        loadingLabel_->setVisible(false);  // the page shows now
    }
}

void CGeneralDlg::ComposePage() {
    const std::wstring page = ComposePageText(category_, app_, communityInfo_);
    page_->ShowOwnPage(QString::fromStdWString(page),
                       QUrl(QString::fromStdWString(OuterPageAddress())));
}

void CGeneralDlg::StartFillTimer() {
    if (fillTimer_ == 0) {
        fillTimer_ = startTimer(kFillPeriodMs);
    }
}

void CGeneralDlg::StopFillTimer() {
    if (fillTimer_ != 0) {
        killTimer(fillTimer_);
        fillTimer_ = 0;
    }
}

void CGeneralDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() != fillTimer_ || fillTimer_ == 0) {
        CPluginDlg::timerEvent(event);
        return;
    }
    if (probing_ || !page_) {
        return;
    }
    probing_ = true;
    const unsigned generation = generation_;
    auto alive = alive_;
    page_->runJavaScript(kDocumentationProbe, kPaneWorld,
                         [this, alive, generation](const QVariant& found) {
                             if (!*alive || generation != generation_) {
                                 return;
                             }
                             probing_ = false;
                             if (found.toBool() && !filled_ && fillTimer_ != 0) {
                                 FillValues();
                             }
                         });
}

void CGeneralDlg::FillValues() {
    ElementTexts values;
    try {
        values = CollectValues(category_, app_, communityInfo_, loadedDocumentation_);
    } catch (const std::exception&) {
        // Every element keeps its template text: the page shows without the node's values
        // rather than not at all.
    }
    const QString script = FillValuesCall(values);
    StopFillTimer();
    const unsigned generation = generation_;
    auto alive = alive_;
    page_->runJavaScript(script, kPaneWorld, [this, alive, generation](const QVariant& result) {
        if (!*alive || generation != generation_) {
            return;
        }
        const QVariantList description = result.toList();
        if (description.size() == 2 && description[0].toBool()) {
            shownDocumentation_ = description[1].toString().toStdWString();
            baseline_ = *shownDocumentation_;
        }
        SetFilled(true);
    });
}

void CGeneralDlg::SetFilled(bool filled) {
    filled_ = filled;
    setProperty(kFilledProperty, filled);  // lets a host see that the values are in
}

void CGeneralDlg::OnDocumentationEdited(const std::wstring& text) {
    if (filled_ && shownDocumentation_) {
        shownDocumentation_ = text;
    }
}

std::intptr_t CGeneralDlg::OnPdpSave() {
    const auto [text, editable] = ReadDocumentation();
    if (!editable || !text || *text == baseline_) {
        return 1;  // no text area yet, or nothing edited: nothing to write
    }
    try {
        WriteTextProperty(app_, PublicDocumentation(), *text);
        baseline_ = *text;  // saved: the pane is clean again
        loadedDocumentation_ = *text;
    } catch (const std::exception&) {
        // The edit stays unsaved and the pane stays modified.
    }
    return 1;
}

bool CGeneralDlg::OnBeforeNavigate(const std::wstring& address) {
    const auto link = ParseCommandLink(address);
    if (!link) {
        // The pane's script runs in every page it shows: another page must never get it, nor
        // the pane's look.
        return IsPaneAddress(address);
    }
    if (IPDPluginCallback* callback = Callback()) {
        Bstr command(ostrel::text::toUtf16(link->command));
        Bstr empty(u"");
        callback->LaunchEvent(command.get(), link->number, empty.get(), 0, nullptr);
    }
    return false;
}

void CGeneralDlg::OnLinkClicked(const std::wstring& address) {
    if (OnBeforeNavigate(address) && page_) {
        page_->load(QUrl(QString::fromStdWString(address)));
    }
}

void CGeneralDlg::resizeEvent(QResizeEvent* event) {
    setUpdatesEnabled(false);
    if (resizer_) {
        resizer_->Layout();
    }
    setUpdatesEnabled(true);
    // The browser covers the whole pane; it has no border to hide outside it.
    if (view_) {
        view_->setGeometry(rect());
    }
    if (loadingLabel_) {
        loadingLabel_->setGeometry(rect());
    }
    CPluginDlg::resizeEvent(event);
}

bool CGeneralDlg::eventFilter(QObject* watched, QEvent* event) {
    // The two empty edits only mark where the pane's tab order begins and ends. Focus entering
    // the pane through one of them goes on into the browser; focus leaving the browser through
    // one of them goes on out of the pane, to the console.
    if ((watched == firstTabStop_ || watched == lastTabStop_) && event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        {
            const bool forward = reason != Qt::BacktabFocusReason;
            const bool intoBrowser = (watched == firstTabStop_) == forward;
            QPointer<QWidget> stop = static_cast<QWidget*>(watched);
            // Moved once the focus change that brought it here has ended.
            QMetaObject::invokeMethod(
                this,
                [this, stop, forward, intoBrowser] {
                    if (!stop || !stop->hasFocus()) {
                        return;
                    }
                    if (intoBrowser && view_) {
                        view_->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                    } else {
                        focusNextPrevChild(forward);
                    }
                },
                Qt::QueuedConnection);
        }
    }
    return CPluginDlg::eventFilter(watched, event);
}

}  // namespace homepane
