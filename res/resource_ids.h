// Ids shared by the resource script and the code.
#pragma once

#define IDS_WINDOW_TITLE 103
#define IDS_WINDOW_CLASS 109
#define IDR_ACCELERATORS 109

#define CMD_ABOUT 104
#define CMD_EXIT 105

#define IDB_BACKGROUND 131
#define IDB_PROGRESS_TRACK 132
#define IDB_PROGRESS_FILL 133

#define IDI_APPLICATION_ICON 3
