/*
 * Starts the application, then either renders a screenshot when the arguments ask for one, or
 * shows the transfer window until it closes.
 */
#include "transfer/ui/run_window.h"

#include "gui/application.h"
#include "transfer/ui/form_migration.h"
#include "transfer/ui/screenshot.h"

int RunWindow(int argc, char** argv)
{
    TGuardedApplication app(argc, argv);
    if (const std::optional<TScreenshotArgs> shot = ParseScreenshotArgs(app.arguments().mid(1)))
        return RunScreenshot(*shot);

    TFrm_Migration form;
    form.show();
    return app.exec();
}
