#pragma once

#include <memory>
#include <string>

// A file system mounted for a test from the Unix side (mount(8)) and
// unmounted again when this goes, before the test's folder is removed: only
// on drive C: of this prefix, and only where the rig runs as root.
class TestMount {
public:
    // A tmpfs of its own, of size ("8m"), on the existing empty folder where.
    static std::unique_ptr<TestMount> Tmpfs(const std::wstring& where, const std::string& size);
    // The existing folder source, bound onto the existing folder where.
    static std::unique_ptr<TestMount> Bind(const std::wstring& source, const std::wstring& where);

    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    explicit TestMount(const std::string& unixWhere) : unixWhere_(unixWhere) {}

    std::string unixWhere_;
    bool mounted_ = false;
};

// Why a test that mounts cannot run here; empty when it can.
std::string WhyTestsCannotMount();
