#pragma once

// The kind of a device tree, fixed when it is built: it decides which row classes the tree makes and which rows
// start drags or offer menus.
enum DeviceTreeType {
    ReviewTree = 0,  // the live page's device list
    RecordTree = 1,  // the playback sidebar
    AlarmTree = 2,   // the alarm sidebar
};
