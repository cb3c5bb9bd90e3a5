#pragma once
// A fresh folder for one test, removed with everything in it at the end.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <stdlib.h>

class ScratchFolder {
public:
    ScratchFolder() {
        std::string t = (std::filesystem::temp_directory_path() / "tonkara-test-XXXXXX").string();
        if (mkdtemp(t.data())) path_ = t;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes `bytes` to `name` inside the folder (making subfolders) and answers its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::string p = *this / name;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
private:
    std::string path_;
};
