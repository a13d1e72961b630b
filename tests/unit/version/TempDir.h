// A folder of its own under the system's temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "PeBuilder.h"

namespace sigilbox::test {

// Makes a private folder on construction, lets a test put files into it through Write, and deletes
// the whole tree on destruction, so the paths it hands out are good only while the object lives.
class TempDir {
public:
    TempDir() {
        // The object's address keeps instances that are alive together in one process apart.
        path_ = std::filesystem::temp_directory_path() /
                ("sigilbox-version-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the process from inside a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::u16string Write(const std::string& name, const Bytes& bytes) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.u16string();
    }
    std::u16string Path() const { return path_.u16string(); }

private:
    std::filesystem::path path_;
};

} // namespace sigilbox::test
