#include "support/test_mounts.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

namespace {

// A Unix path inside drive C: of this prefix, where tests may mount; empty for any other.
std::string MountPlace(const std::wstring& path)
{
    std::string unixPath = UnixPath(path);
    std::string prefix = WinePrefix();
    bool onDriveC = !prefix.empty() && (unixPath.compare(0, prefix.size() + 15, prefix + "/dosdevices/c:/") == 0 ||
                                        unixPath.compare(0, prefix.size() + 9, prefix + "/drive_c/") == 0);
    return onDriveC ? unixPath : std::string();
}

} // namespace

std::unique_ptr<TestMount> TestMount::Tmpfs(const std::wstring& where, const std::string& size)
{
    std::unique_ptr<TestMount> mount(new TestMount(MountPlace(where)));
    EXPECT_FALSE(mount->unixWhere_.empty()) << "not a place of this prefix's drive C: " << Utf8(where);
    mount->mounted_ = !mount->unixWhere_.empty() && RunUnixProgram({"/bin/mount", "-t", "tmpfs", "-o", "size=" + size,
                                                                    "rig-tmpfs", mount->unixWhere_}) == 0;
    return mount;
}

std::unique_ptr<TestMount> TestMount::Bind(const std::wstring& source, const std::wstring& where)
{
    std::unique_ptr<TestMount> mount(new TestMount(MountPlace(where)));
    std::string unixSource = MountPlace(source);
    EXPECT_FALSE(mount->unixWhere_.empty() || unixSource.empty())
        << "not places of this prefix's drive C: " << Utf8(source) << ", " << Utf8(where);
    mount->mounted_ = !mount->unixWhere_.empty() && !unixSource.empty() &&
                      RunUnixProgram({"/bin/mount", "--bind", unixSource, mount->unixWhere_}) == 0;
    return mount;
}

TestMount::~TestMount()
{
    // Wine may still hold a file of it open for a moment: then it goes once that closes.
    if (mounted_ && RunUnixProgram({"/bin/umount", unixWhere_}) != 0)
        RunUnixProgram({"/bin/umount", "-l", unixWhere_});
}

std::string WhyTestsCannotMount()
{
    if (RunUnixProgram({"/bin/sh", "-c", "[ \"$(id -u)\" = 0 ]"}) != 0)
        return "mounting needs root (mount --bind, mount -t tmpfs), and the rig does not run as root here";
    return std::string();
}
