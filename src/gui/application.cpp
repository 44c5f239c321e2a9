/*
 * Runs the Qt application with Qt's German translations and turns an exception that escapes an
 * event handler into an error report, so the program keeps running. Reports go through one
 * replaceable reporter: a critical message box over the active window unless SetErrorReporter has
 * swapped it. TWaitCursor shows the wait cursor for as long as it lives.
 */
#include "gui/application.h"

#include "config/ini_file.h"
#include "db/db_error.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

namespace {

// A function-local static is built on first use, so SetErrorReporter replaces the very object that
// ReportError calls.
std::function<void(const QString&)>& Reporter()
{
    static std::function<void(const QString&)> reporter = [](const QString& text) {
        QMessageBox::critical(QApplication::activeWindow(), QString(), text, QMessageBox::Ok);
    };
    return reporter;
}

} // namespace

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    auto* translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const EDatabaseError& e) {
        ReportError(e.Message());
    } catch (const EIniWriteError& e) {
        ReportError(e.Message());
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("Unbekannter Fehler"));
    }
    // Reached only after an exception was reported: the event counts as not handled.
    return false;
}

void TGuardedApplication::SetErrorReporter(std::function<void(const QString&)> reporter)
{
    Reporter() = std::move(reporter);
}

void TGuardedApplication::ReportError(const QString& text)
{
    Reporter()(text);
}

TWaitCursor::TWaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

// Restoring removes one override, so nested TWaitCursor objects unwind in order.
TWaitCursor::~TWaitCursor()
{
    QApplication::restoreOverrideCursor();
}
