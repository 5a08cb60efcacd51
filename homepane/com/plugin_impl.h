// IPDPluginImpl<T>: the IPDPlugin side of a plug-in object, written once for any pane class T
// derived from CPluginDlg. The object owns at most one pane and forwards the console's requests
// to it as synchronous pane messages.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <memory>
#include <span>
#include <string>

#include "homepane/com/plugin_dlg.h"

namespace homepane {

// One row of the configuration table: the class word and the tree category.
struct PluginConfig {
    std::u16string_view className;
    PDP_CATEGORY category;
};

template <class T>
class IPDPluginImpl : public DispatchImpl<IPDPlugin> {
  public:
    IPDPluginImpl() = default;
    IPDPluginImpl(const IPDPluginImpl&) = delete;
    IPDPluginImpl& operator=(const IPDPluginImpl&) = delete;
    virtual ~IPDPluginImpl() { DestroyPane(); }

    HRESULT GetConfigCount(INT* nCount) override {
        if (!nCount)
            return E_INVALIDARG;
        *nCount = static_cast<INT>(Configs().size());
        return S_OK;
    }

    HRESULT GetInfo(INT nNdx, BSTR* bstrClass, PDP_CATEGORY* cat, BSTR* bstrName,
                    INT* nPosition) override {
        const auto configs = Configs();
        if (!bstrClass || !cat || !bstrName || !nPosition)
            return E_INVALIDARG;
        if (nNdx < 0 || static_cast<std::size_t>(nNdx) >= configs.size())
            return E_INVALIDARG;
        *bstrClass = SysAllocString(configs[nNdx].className);
        *cat = configs[nNdx].category;
        *bstrName = SysAllocString(PaneName());
        *nPosition = 0;
        return S_OK;
    }

    HRESULT Create(HWND64 hwndParent, IPDPluginCallback* pCallback, HWND64* hwndChild) override {
        // Writing the handle through a null pointer would crash the console's process.
        if (!hwndChild)
            return E_POINTER;
        QWidget* parent = widgetFromHandle<QWidget>(hwndParent);
        std::unique_ptr<T> fresh = CreatePaneDialog();
        if (fresh.get() != pane_.get())
            DestroyPane();
        pane_ = std::move(fresh);
        guard_ = pane_.get();
        if (!pane_) {
            *hwndChild = 0;
            return S_OK;
        }
        pane_->SetCallback(pCallback);
        *hwndChild = pane_->Create(parent) ? handleFromWidget<QWidget>(pane_.get()) : 0;
        return S_OK;
    }

    HRESULT Close() override {
        DestroyPane();
        return S_OK;
    }

    HRESULT GetFirstAndLastTabStop(HWND64* hwndFirstTabStop, HWND64* hwndLastTabStop) override {
        if (!hwndFirstTabStop || !hwndLastTabStop)
            return E_INVALIDARG;
        *hwndFirstTabStop = 0;
        *hwndLastTabStop = 0;
        if (T* pane = Pane()) {
            const auto [first, last] = pane->GetTabStops();
            *hwndFirstTabStop = handleFromWidget(first);
            *hwndLastTabStop = handleFromWidget(last);
        }
        return S_OK;
    }

    HRESULT Load(PDP_CATEGORY cat, BSTR bstrApp, BSTR bstrExtraData) override {
        if (T* pane = Pane()) {
            const PluginLoadRequest request{std::u16string(bstrView(bstrApp)),
                                            std::u16string(bstrView(bstrExtraData)),
                                            static_cast<INT>(cat)};
            CPluginDlg::SendPaneMessage(pane, WM_PDP_LOAD, &request);
        }
        return S_OK;
    }

    HRESULT Save() override {
        if (Pane()) {
            CPluginDlg::SendPaneMessage(Pane(), WM_PDP_SAVE, nullptr);
            if (T* pane = Pane())
                pane->SetDirty(false);
        }
        return S_OK;
    }

    HRESULT IsModified(LONG* bRetVal) override {
        if (!bRetVal)
            return E_INVALIDARG;
        T* pane = Pane();
        *bRetVal = pane && pane->IsModified() ? 1 : 0;
        return S_OK;
    }

    HRESULT ExecuteCommand(BSTR bstrCmd, LONG nArg, BSTR bstrArg) override {
        if (T* pane = Pane()) {
            const PluginCommandRequest request{std::u16string(bstrView(bstrCmd)), nArg,
                                               std::u16string(bstrView(bstrArg))};
            CPluginDlg::SendPaneMessage(pane, WM_PDP_EXECUTECOMMAND, &request);
        }
        return S_OK;
    }

    HRESULT CopyTo(BSTR bstrTargetApp) override {
        if (Pane()) {
            const std::u16string target(bstrView(bstrTargetApp));
            CPluginDlg::SendPaneMessage(Pane(), WM_PDP_COPYTO, &target);
            if (T* pane = Pane())
                pane->SetDirty(true);
        }
        return S_OK;
    }

    HRESULT Clear() override {
        if (Pane()) {
            CPluginDlg::SendPaneMessage(Pane(), WM_PDP_CLEAR, nullptr);
            if (T* pane = Pane())
                pane->SetDirty(true);
        }
        return S_OK;
    }

  protected:
    // A new pane object, not yet a window; null when it cannot be made.
    virtual std::unique_ptr<T> CreatePaneDialog() = 0;
    // The configuration table and the pane's name (the same for every row).
    virtual std::span<const PluginConfig> Configs() const = 0;
    virtual std::u16string PaneName() const = 0;

    // The current pane, or null (also when the console destroyed its window with the parent).
    T* Pane() {
        if (pane_ && !guard_)
            pane_.release();  // Qt already deleted it with its parent window
        return pane_.get();
    }

    void DestroyPane() {
        if (!Pane())
            return;
        // Without an application object (process end) widgets can no longer be destroyed.
        if (!QCoreApplication::instance()) {
            pane_.release();
            return;
        }
        pane_.reset();
    }

  private:
    std::unique_ptr<T> pane_;
    QPointer<T> guard_;  // turns null when Qt deletes the pane through its parent
};

}  // namespace homepane
