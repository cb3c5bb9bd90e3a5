/*
 * Runs commandLineDocuments over a table of argument lists and compares both the paths it returns
 * and whether it logs a dropped option. The working directory is switched to a scratch folder for
 * the loop, because the expected paths are built from that folder and one argument is recognised
 * only by existing there. The former directory is restored before the folder is removed.
 */
#include "app/classes/application/CommandLineDocuments.h"

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(CommandLineDocuments, OptionsAreDroppedAndNamedFilesBeginningWithADashAreKept) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const fs::path dir = fs::temp_directory_path() / ("cmdline-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path dashed = dir / "-night.jpg";
    std::ofstream(dashed).put('x');
    const fs::path old = fs::current_path();
    fs::current_path(dir);

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected;
        bool logsDrop;
    };
    const std::string d = dir.string();
    const Case cases[] = {
        {{"a.jpg", "b.jpg"}, {d + "/a.jpg", d + "/b.jpg"}, false},
        // An existing file whose name begins with "-" is a document; an unknown option is not.
        {{"-night.jpg", "--verbose", "c.jpg"}, {d + "/-night.jpg", d + "/c.jpg"}, true},
        // After "--" everything is a document, even "--" itself and names that exist nowhere.
        {{"--", "-x.jpg", "--", "./e/../f.jpg"}, {d + "/-x.jpg", d + "/--", d + "/f.jpg"}, false},
        {{"--sync"}, {}, true},
        {{"/abs/p.tif"}, {"/abs/p.tif"}, false},
    };
    for (const auto& c : cases) {
        platform::LogCapture log;
        EXPECT_EQ(tonkara::commandLineDocuments(c.args), c.expected) << c.args.front();
        EXPECT_EQ(log.contains("Ignoring the command-line option"), c.logsDrop) << c.args.front();
    }
    fs::current_path(old);
    fs::remove_all(dir);
}
