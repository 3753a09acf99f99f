// The halvo binary on disk images kept in the emulators' container formats: the same FAT floppy
// converted into each by qemu-img and dsktrans gives the verdict of the raw image and of its tree
// copied into a folder, for a pair alike and a pair that differs; children (a differencing VHD, a
// qcow2 overlay, a VMDK child) read through their parents, found by the name they record or as
// the user names them, and the errors of a chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "binaryRun.h"
#include "differencingDisks.h"
#include "diskImages.h"

namespace {

// Whether qemu-img, qemu-io and dsktrans are there: CI insists on them.
#define SKIP_WITHOUT_FORMAT_TOOLS()                                                                              \
    do {                                                                                                         \
        SKIP_WITHOUT_IMAGE_TOOLS();                                                                              \
        for (const char* tool : {"qemu-img", "qemu-io", "dsktrans"}) {                                           \
            if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0) continue; \
            if (getenv("CI") != nullptr) FAIL() << tool << " is not installed";                                \
            GTEST_SKIP() << tool << " is not installed";                                                         \
        }                                                                                                        \
    } while (false)

// The run's output with the location masked; a run always ends with 0.
std::string verdictOn(const std::vector<std::string>& environment, const std::string& folder = "") {
    TempFolder elsewhere;
    const BinaryRun run = runIn(folder.empty() ? elsewhere.path : folder, {HALVO_BINARY}, environment);
    EXPECT_EQ(run.returnCode, 0);
    return withLocationMasked(run.output);
}

std::string verdict(Ending ending, const char* error = "") {
    return expectedOutput(ImageCase{"", ImageKind::floppy1440, "", {}, ending, error});
}

// In `work`: same.img, the standard tree on a 1.44 MB floppy, and changed.img, the same with
// another IBMDOS.COM in COPY.
void makePair(const TempFolder& work) {
    makeImage(work, ImageKind::floppy1440, "same.img");
    imageCommand("cd '" + work.path + "' && cp same.img changed.img && "
                 "mcopy -o -i changed.img files/CHANGED ::COPY/IBMDOS.COM && mattrib -i changed.img +h +s ::COPY/IBMDOS.COM");
}

// Each format made from IN (the raw image) as OUT, in the folder of both.
struct Conversion {
    const char* name;
    const char* command;
};

const Conversion conversions[] = {
    {"VhdFixed", "qemu-img convert -O vpc -o subformat=fixed IN OUT"},
    {"VhdDynamic", "qemu-img convert -O vpc -o subformat=dynamic IN OUT"},
    {"VdiStatic", "qemu-img convert -O vdi -o static=on IN OUT"},
    {"VdiDynamic", "qemu-img convert -O vdi IN OUT"},
    {"Qcow2", "qemu-img convert -O qcow2 IN OUT"},
    {"Qcow2Compressed", "qemu-img convert -c -O qcow2 IN OUT"},
    {"Qcow2Version2", "qemu-img convert -O qcow2 -o compat=0.10 IN OUT"},
    // The overlay holds nothing of its own: every byte comes from its backing file.
    {"Qcow2WithABackingFile", "qemu-img create -q -f qcow2 -b IN -F raw OUT"},
    {"VmdkMonolithicSparse", "qemu-img convert -O vmdk -o subformat=monolithicSparse IN OUT"},
    {"VmdkStreamOptimized", "qemu-img convert -O vmdk -o subformat=streamOptimized IN OUT"},
    {"VmdkTwoGbMaxExtentSparse", "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentSparse IN OUT"},
    {"VmdkMonolithicFlat", "qemu-img convert -O vmdk -o subformat=monolithicFlat IN OUT"},
    {"VmdkTwoGbMaxExtentFlat", "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentFlat IN OUT"},
    {"ImageDisk", "dsktrans -otype imd IN OUT"},
};

std::string convert(const TempFolder& work, const Conversion& conversion, const std::string& in) {
    const std::string out = std::string(conversion.name) + "-" + in + ".disk";
    std::string command = conversion.command;
    command.replace(command.find("IN"), 2, in);
    command.replace(command.find("OUT"), 3, out);
    imageCommand("cd '" + work.path + "' && " + command + " >/dev/null");
    return work / out;
}

TEST(ImageFormats, GiveTheVerdictOfTheRawImageAndOfTheFolder) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    TempFolder work;
    makePair(work);
    for (const auto& [raw, ending] : {std::pair{"same.img", Ending::allSame}, std::pair{"changed.img", Ending::row2Differs}}) {
        SCOPED_TRACE(raw);
        const std::string expected = verdict(ending);
        ASSERT_EQ(verdictOn({"HALVO_DRIVE_C=" + (work / raw)}), expected);
        TempFolder tree;
        imageCommand("mcopy -s -i '" + (work / raw) + "' '::*' '" + tree.path + "'");
        EXPECT_EQ(verdictOn({}, tree.path), expected) << "the tree in a folder";
        for (const Conversion& conversion : conversions) {
            SCOPED_TRACE(conversion.name);
            EXPECT_EQ(verdictOn({"HALVO_DRIVE_C=" + convert(work, conversion, raw)}), expected);
        }
    }
}

// A chain whose child holds the changed pair over the parent's same one, the environment of its
// run (PARENT stands for the parent's path, CHILD for the child's), and the verdict.
struct ChainCase {
    const char* name;
    std::vector<std::string> environment;
    Ending ending;
    const char* error = "";
    const char* afterwards = "";  // run in the folder once the chain is made
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

const ChainCase chainCases[] = {
    {"ParentByItsRecordedName", {}, Ending::row2Differs},
    {"ParentNamedAfterItMoved", {"HALVO_PARENT_C=PARENT.moved"}, Ending::row2Differs, "", "mv PARENT PARENT.moved"},
    {"ParentsNotFollowed", {"HALVO_PARENT_C=none"}, Ending::configurationError, "Disk not ready"},
    {"ParentRenamed", {}, Ending::configurationError, "Disk not ready", "mv PARENT PARENT.moved"},
    {"ParentNamedMissing", {"HALVO_PARENT_C=PARENT.gone"}, Ending::configurationError, "Disk not ready"},
    {"ChildAsItsOwnParent", {"HALVO_PARENT_C=CHILD"}, Ending::configurationError, "Disk-media error"},
};

// The child and its parent of each kind, made in `work` from the pair; gives the child's name.
struct ChainKind {
    const char* name;
    const char* parent;
    std::string (*make)(const TempFolder& work);
};

std::string differencingVhd(const TempFolder& work) {
    imageCommand("cd '" + work.path + "' && qemu-img convert -O vpc -o subformat=dynamic same.img parent.vhd");
    const std::string parentFile = readFile(work / "parent.vhd");
    const std::vector<uint8_t> parent(parentFile.begin(), parentFile.end());
    const std::string same = readFile(work / "same.img"), changed = readFile(work / "changed.img");
    std::vector<uint8_t> parentDisk(same.begin(), same.end()), childDisk(changed.begin(), changed.end());
    parentDisk.resize(differencing::vhdSize(parent), 0);
    childDisk.resize(parentDisk.size(), 0);
    const std::vector<uint8_t> child = differencing::vhdChild(parent, parentDisk, childDisk, {".\\parent.vhd", "C:\\vms\\parent.vhd"});
    work.write("child.vhd", std::string(child.begin(), child.end()));
    return "child.vhd";
}

// Only the clusters where the changed image differs are in the overlay.
std::string qcow2Overlay(const TempFolder& work) {
    imageCommand("cd '" + work.path + "' && qemu-img convert -O qcow2 -B same.img -F raw changed.img child.qcow2");
    return "child.qcow2";
}

// A child VMDK over a sparse parent: only the grains where the changed image differs are written
// into it.
std::string vmdkChild(const TempFolder& work) {
    imageCommand("cd '" + work.path + "' && qemu-img convert -O vmdk same.img base.vmdk && "
                 "qemu-img create -q -f vmdk -b base.vmdk -F vmdk child.vmdk");
    const std::string same = readFile(work / "same.img"), changed = readFile(work / "changed.img");
    constexpr size_t grain = 64 * 1024;
    std::string writes;
    for (size_t at = 0; at < changed.size(); at += grain) {
        const size_t length = std::min(grain, changed.size() - at);
        if (changed.compare(at, length, same, at, length) == 0) continue;
        const std::string piece = "grain" + std::to_string(at);
        work.write(piece, changed.substr(at, length));
        writes += " -c 'write -s " + piece + " " + std::to_string(at) + " " + std::to_string(length) + "'";
    }
    EXPECT_FALSE(writes.empty());
    imageCommand("cd '" + work.path + "' && qemu-io" + writes + " child.vmdk >/dev/null");
    return "child.vmdk";
}

const ChainKind chainKinds[] = {
    {"DifferencingVhd", "parent.vhd", differencingVhd},
    {"Qcow2Overlay", "same.img", qcow2Overlay},
    {"VmdkChild", "base.vmdk", vmdkChild},
};

class ImageChains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ImageChains, GiveTheirVerdicts) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    const ChainCase& c = GetParam();
    for (const ChainKind& kind : chainKinds) {
        SCOPED_TRACE(kind.name);
        TempFolder work;
        makePair(work);
        const std::string child = kind.make(work);
        const auto paths = [&](std::string text) {
            for (const auto& [word, name] : {std::pair{"PARENT", kind.parent}, std::pair{"CHILD", child.c_str()}}) {
                for (size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, std::string(word).size(), name);
            }
            return text;
        };
        if (*c.afterwards != '\0') imageCommand("cd '" + work.path + "' && " + paths(c.afterwards));
        std::vector<std::string> environment = {"HALVO_DRIVE_C=" + (work / child)};
        for (const std::string& setting : c.environment) {
            const size_t equals = setting.find('=');
            const std::string value = paths(setting.substr(equals + 1));
            environment.push_back(setting.substr(0, equals + 1) + (value == "none" ? value : work / value));
        }
        EXPECT_EQ(verdictOn(environment), verdict(c.ending, c.error));
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, ImageChains, ::testing::ValuesIn(chainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A parent that is another disk than the one the child was made over: the same bytes converted
// anew, under another unique id (VHD) or content id (VMDK).
TEST(ImageChains, AWrongParentIsNoDisk) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    for (const ChainKind& kind : chainKinds) {
        if (kind.make == qcow2Overlay) continue;  // qcow2 records no id of its backing file
        SCOPED_TRACE(kind.name);
        TempFolder work;
        makePair(work);
        const std::string child = kind.make(work);
        const std::string parent = kind.parent;
        imageCommand("cd '" + work.path + "' && rm " + parent + " && qemu-img convert -O " +
                     (kind.make == differencingVhd ? "vpc -o subformat=dynamic" : "vmdk") + " same.img " + parent);
        EXPECT_EQ(verdictOn({"HALVO_DRIVE_C=" + (work / child)}), verdict(Ending::configurationError, "Disk-media error"));
    }
}

// A differencing VDI records no name of its parent: it reads only over the parent the user names.
TEST(ImageChains, ADifferencingVdiReadsOverTheParentNamed) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    TempFolder work;
    makePair(work);
    imageCommand("cd '" + work.path + "' && qemu-img convert -O vdi same.img parent.vdi");
    const auto bytes = [&](const std::string& name) {
        const std::string read = readFile(work / name);
        return std::vector<uint8_t>(read.begin(), read.end());
    };
    const std::vector<uint8_t> child = differencing::vdiChild(bytes("parent.vdi"), bytes("same.img"), bytes("changed.img"), 0x42);
    work.write("child.vdi", std::string(child.begin(), child.end()));
    const std::string drive = "HALVO_DRIVE_C=" + (work / "child.vdi");
    EXPECT_EQ(verdictOn({drive, "HALVO_PARENT_C=" + (work / "parent.vdi")}), verdict(Ending::row2Differs));
    EXPECT_EQ(verdictOn({drive}), verdict(Ending::configurationError, "Disk-media error"));
    EXPECT_EQ(verdictOn({drive, "HALVO_PARENT_C=" + (work / "same.img")}), verdict(Ending::configurationError, "Disk-media error"));
}

// A format forced by HALVO_FORMAT_x, whatever the file's bytes say.
TEST(ImageFormats, AForcedFormatIsTheOneRead) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    TempFolder work;
    makePair(work);
    struct Forced {
        const char* conversion;
        const char* format;
        Ending ending;
        const char* error;
    };
    const Forced cases[] = {
        {"VhdDynamic", "vhd", Ending::allSame, ""},
        {"Qcow2", "qcow2", Ending::allSame, ""},
        // A fixed VHD is the raw disk with a footer after it.
        {"VhdFixed", "raw", Ending::allSame, ""},
        // A dynamic VHD's first sector is its footer's copy: no FAT volume.
        {"VhdDynamic", "raw", Ending::configurationError, "Disk-media error"},
        {"Qcow2", "vmdk", Ending::configurationError, "Disk-media error"},
        {"VdiDynamic", "qcow2", Ending::configurationError, "Disk-media error"},
        {"ImageDisk", "vhd", Ending::configurationError, "Disk-media error"},
    };
    for (const Forced& forced : cases) {
        SCOPED_TRACE(std::string(forced.conversion) + " as " + forced.format);
        const Conversion* conversion = nullptr;
        for (const Conversion& c : conversions) {
            if (std::string(c.name) == forced.conversion) conversion = &c;
        }
        ASSERT_NE(conversion, nullptr);
        const std::string image = convert(work, *conversion, "same.img");
        EXPECT_EQ(verdictOn({"HALVO_DRIVE_C=" + image, std::string("HALVO_FORMAT_C=") + forced.format}),
                  verdict(forced.ending, forced.error));
    }
}

}  // namespace
