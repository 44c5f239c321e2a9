// The window of VNH_Transfer as a module of its own, which the program loads only to show it: a
// headless run then loads none of the graphical libraries.

#include "transfer/ui/run_window.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int VnhRunTransferWindow(int argc, char** argv)
{
    return RunWindow(argc, argv);
}
