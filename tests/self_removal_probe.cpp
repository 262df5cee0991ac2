// Stands in for the uninstaller's last steps, run from wherever a test copied
// it: with no argument it launches the self-removal of its own folder and
// ends; with "finalize" it runs the registration cleanup instead.
#include <cstring>

#include "app/self_removal.h"
#include "uninstall/registration_cleanup.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "finalize") == 0)
        FinalizeUninstall();
    else
        LaunchSelfRemoval();
    return 0;
}
