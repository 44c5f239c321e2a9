// Runs one transfer through the window, as a user would with every box answered OK or Yes, so that
// its cost can be set beside the same copy headless (bench/window_cpu.sh).
//
//   window_run_bench SOURCE.vdbcfg TARGET.vdbcfg TABLE_LIST LOG_FOLDER [BUFFER]

#include "gui/dialogs.h"
#include "transfer/ui/form_migration.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

namespace {

class TYesBoxes : public IMessageBoxes {
public:
    void Error(const QString& text) override { std::fprintf(stderr, "Fehler: %s\n", qPrintable(text)); }
    void Information(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void Plain(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    TBoxAnswer WarningOkCancel(const QString&) override { return baOk; }
    TBoxAnswer ConfirmYesNo(const QString&) override { return baYes; }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: window_run_bench SOURCE TARGET TABLE_LIST LOG_FOLDER [BUFFER]\n");
        return 64;
    }
    TYesBoxes boxes;
    TFrm_MigrationServices services;
    services.Boxes = &boxes;
    services.TableListPath = args.at(2);
    services.Arguments = QStringList();
    services.SettingsFile = args.at(3) + QStringLiteral("/window_run_bench.ini");
    services.ShowDialog = [](QDialog&) {};
    TFrm_Migration form(services);
    form.show();
    int exitCode = 1;
    QTimer::singleShot(0, &form, [&] {
        form.edSrc->setText(args.at(0));
        form.edDst->setText(args.at(1));
        form.edErrDir->setText(args.at(3));
        if (args.size() > 4)
            form.edTransactionBuffer->setText(args.at(4));
        form.Button3Click();
        form.Button1Click();
        exitCode = form.LastSummary() && form.LastSummary()->Outcome != toFailed ? 0 : 1;
        QApplication::exit(exitCode);
    });
    QApplication::exec();
    return exitCode;
}
