#pragma once

// UI thread, once the tree is deleted: arms the self-removal, removes this
// program's entry from the system's uninstall list together with the two files
// it names, and hands over to the completion box.
void FinalizeUninstall();
