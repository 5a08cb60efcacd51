// The details dialog (dialog 1003): what the quality report holds and where its packages lie.
// Every showing builds its controls afresh from the report's current values.
#pragma once

#include <QDialog>
#include <memory>

class QPlainTextEdit;

namespace Ui {
class Dialog1003;
}

namespace faultpost {

class Report;

class MoreInfoDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MoreInfoDialog(QWidget* owner = nullptr);
    ~MoreInfoDialog() override;

    // The report to describe; not owned. Set once packaging has succeeded.
    void setReport(Report* report) { report_ = report; }
    Report* report() const { return report_; }

    // The controls of the current (or last) showing.
    QWidget* page() const { return page_.get(); }
    QPlainTextEdit* contentsBox() const { return contents_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildControls();

    std::unique_ptr<Ui::Dialog1003> ui_;
    Report* report_ = nullptr;
    std::unique_ptr<QWidget> page_;  // child window holding the code-created controls
    QPlainTextEdit* contents_ = nullptr;
};

}  // namespace faultpost
