// The files an image drive's container names, as the host finds them: a parent by its recorded
// name from its child's folder, or as HALVO_PARENT_x lists them, or none; an extent only by a plain
// name in its descriptor's folder; a file met again, or a chain too long, refused.
#include <gtest/gtest.h>

#include <string>

#include "disks/containers.h"
#include "hostRun.h"
#include "platform/host/imageChain.h"

namespace {

using disks::Fault;

// Opens the chain's own file and then each parent in turn by `names`: the fault of the last.
Fault parentsOf(const std::string& disk, const std::optional<std::string>& listed, const std::vector<std::string>& names) {
    uint64_t calls = 0;
    ImageChain chain(disk, listed, calls);
    std::unique_ptr<disks::ByteSource> file;
    Fault fault = chain.openDisk(file);
    for (unsigned child = 0; fault == Fault::none && child < names.size(); ++child) {
        fault = chain.openParent(child, names[child], file);
    }
    return fault;
}

TEST(ImageChain, ParentsByTheirRecordedNames) {
    TempFolder work;
    for (const char* name : {"child.img", "sub/parent.img", "sub/base.img", "elsewhere.img"}) work.write(name, name);
    const std::string child = work / "child.img";
    struct Row {
        const char* what;
        std::optional<std::string> listed;
        std::vector<std::string> names;
        Fault fault;
    };
    const Row rows[] = {
        {"each from its child's folder", std::nullopt, {"sub\\parent.img", "base.img"}, Fault::none},
        {"an absolute name", std::nullopt, {work / "sub/base.img"}, Fault::none},
        {"not from the working folder", std::nullopt, {"sub/parent.img", "sub/base.img"}, Fault::notReady},
        {"a drive letter of another machine", std::nullopt, {"C:\\vm\\parent.img"}, Fault::notReady},
        {"missing", std::nullopt, {"gone.img"}, Fault::notReady},
        {"no name recorded (a differencing VDI)", std::nullopt, {""}, Fault::unknownMedia},
        {"no name recorded, the chain listed", work / "sub/base.img", {""}, Fault::none},
        {"back to the child", std::nullopt, {"sub/parent.img", "../child.img"}, Fault::unknownMedia},
        {"itself", std::nullopt, {"child.img"}, Fault::unknownMedia},
        {"none followed", "none", {"sub/parent.img"}, Fault::notReady},
        {"as listed, whatever is recorded", work / "elsewhere.img" + ":" + (work / "sub/base.img"),
         {"gone.img", "gone.img"}, Fault::none},
        {"more than listed", work / "elsewhere.img", {"gone.img", "gone.img"}, Fault::notReady},
    };
    for (const Row& row : rows) EXPECT_EQ(parentsOf(child, row.listed, row.names), row.fault) << row.what;
}

TEST(ImageChain, AChainOfMoreThanSixteenParents) {
    TempFolder work;
    std::vector<std::string> names;
    for (unsigned i = 0; i <= disks::longestChain + 1; ++i) {
        work.write(std::to_string(i) + ".img", "disk");
        if (i > 0) names.push_back(std::to_string(i) + ".img");
    }
    names.resize(disks::longestChain);
    EXPECT_EQ(parentsOf(work / "0.img", std::nullopt, names), Fault::none);
    names.push_back(std::to_string(disks::longestChain + 1) + ".img");
    EXPECT_EQ(parentsOf(work / "0.img", std::nullopt, names), Fault::unknownMedia);
}

TEST(ImageChain, ExtentsOnlyInTheDescriptorsFolder) {
    TempFolder work;
    for (const char* name : {"disk.vmdk", "disk-flat.vmdk", "sub/other.vmdk"}) work.write(name, name);
    uint64_t calls = 0;
    ImageChain chain(work / "disk.vmdk", std::nullopt, calls);
    std::unique_ptr<disks::ByteSource> file;
    ASSERT_EQ(chain.openDisk(file), Fault::none);
    std::unique_ptr<disks::ByteSource> extent;
    EXPECT_EQ(chain.openExtent(0, "disk-flat.vmdk", extent), Fault::none);
    EXPECT_EQ(extent->size(), std::string("disk-flat.vmdk").size());
    for (const char* name : {"sub/other.vmdk", "sub\\other.vmdk", work.path.c_str(), "..", "", "gone.vmdk"}) {
        EXPECT_EQ(chain.openExtent(0, name, extent), Fault::notReady) << name;
    }
    EXPECT_EQ(chain.openExtent(0, "disk-flat.vmdk", extent), Fault::unknownMedia) << "opened once";
    EXPECT_EQ(chain.openExtent(0, "disk.vmdk", extent), Fault::unknownMedia) << "the descriptor itself";
}

}  // namespace
