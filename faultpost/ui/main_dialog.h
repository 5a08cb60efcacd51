// The main dialog (dialog 1007): tells the user that OSTREL crashed and lets them submit the
// quality report or not. It is the view of one Run (faultpost/flow/run.h): it starts the run when
// shown, follows its state on the dialog's thread and forwards the user's choices to it.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <memory>

#include "faultpost/flow/run.h"
#include "faultpost/flow/run_failure.h"
#include "faultpost/ui/header_band.h"
#include "faultpost/ui/message_box_display.h"
#include "faultpost/ui/more_info_dialog.h"

class QEventLoop;
class QLabel;
class QPushButton;

namespace Ui {
class Dialog1007;
}

namespace faultpost {

class CCustomStatic;
class UploadProgressPanel;

class MainDialog : public QDialog, private RunListener {
    Q_OBJECT
  public:
    // `run` outlives the dialog. A failure of the run ends it with one box (endWithFailure),
    // shown on the dialog's thread.
    explicit MainDialog(Run& run);
    // How long an upload runs before its progress is shown: a quick one should not flash a row.
    static constexpr int kProgressDelayMs = 500;

    // Waits for the run's threads and stops listening to it.
    ~MainDialog() override;

    // The event type the details link posts to this dialog.
    static int detailsClickMessage();

    Run& run() const { return run_; }

    void lockControls();
    void unlockControls();
    void setWaitCursor(bool on);

    // Ends the run after a failure: shows the text in the error box (no owner, dialog still as
    // it is), then closes the dialog without recording anything. Dialog thread only.
    void endWithFailure(const RunFailure& failure);

    bool busy() const { return busy_; }
    QPushButton* submitButton() const;
    QPushButton* dontSubmitButton() const;
    CCustomStatic* detailsLink() const { return detailsLink_; }
    const HeaderBand& headerBand() const { return headerBand_; }
    MoreInfoDialog& detailsDialog() { return details_; }
    UploadProgressPanel* progressPanel() const { return progress_; }

  public slots:
    void OnSubmit();
    void OnDontSubmit();
    // Stops a running upload; the report stays pending and the run ends. Callable any time.
    void cancelUpload();
    // The cancel command: Escape, or a close request from the window system.
    void reject() override;

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void initDialog();
    // From the run's threads: carried over to the dialog's thread. What the dialog's own calls
    // change, the calling slot follows at once.
    void runChanged(RunState state) override;
    void followRun(RunState state);
    void restorePackagingCursor();
    void OnDetailsLink();
    // Keeps the dialog alive (redraws, the progress row, Cancel and Escape) until the run's
    // upload has ended.
    void waitForUpload();

    Run& run_;
    std::unique_ptr<Ui::Dialog1007> ui_;
    MessageBoxDisplay errorBox_;
    bool started_ = false;
    bool packagingCursor_ = false;  // the wait cursor over the application while packaging
    HeaderBand headerBand_;
    QPixmap logo_;
    CCustomStatic* detailsLink_ = nullptr;  // owned by the dialog window
    MoreInfoDialog details_;
    bool busy_ = false;
    UploadProgressPanel* progress_ = nullptr;  // owned by the dialog window
    bool uploading_ = false;
    QEventLoop* uploadLoop_ = nullptr;  // while waitForUpload runs
};

}  // namespace faultpost
