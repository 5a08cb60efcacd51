// bench_bare_dialog TITLE: the least a Qt Widgets program does to show a dialog; the start-up
// benchmark's comparator for faultpost's main dialog.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QString::fromLocal8Bit(argc > 1 ? argv[1] : "bench"));
    auto* layout = new QVBoxLayout(&dialog);  // owned by the dialog
    layout->addWidget(new QLabel(QStringLiteral("A dialog with a text and a button.")));
    layout->addWidget(new QPushButton(QStringLiteral("Close")));
    dialog.resize(350, 200);
    return dialog.exec();
}
