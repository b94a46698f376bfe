// The files that the check writes in its scratch folder in iCloud Drive,
// each named once: the folder's maker, the uploads and the measuring, and
// the cases all find them here.
#pragma once

#include <string>

namespace mac_check {

struct ScratchFiles {
    explicit ScratchFiles(const std::string& folder)
        : folder(folder),
          first_waited_for(folder + "/sample.bin"),
          small(folder + "/small.bin"),
          accented(folder + "/R\xc3\xa9sum\xc3\xa9.bin"),           // é as one code point
          decomposed(folder + "/Re\xcc\x81sume\xcc\x81.bin"),       // e and a combining accent
          deep_folder(folder + "/deep"),
          deep_file(folder + "/deep/note.txt"),
          package(folder + "/Note.rtfd"),
          package_member(folder + "/Note.rtfd/TXT.rtf"),
          nosync(folder + "/local.nosync") {}

    std::string folder;
    // The file waited for, 32 MiB at first (ORVANE_CHECK_FILE_MIB), then,
    // where its download does not fit the waits, one of another size in
    // its place (waited_for_of_kib).
    std::string first_waited_for;
    std::string waited_for_of_kib(long long kib) const { return folder + "/sample-" + std::to_string(kib) + ".bin"; }
    // The small file that most cases act on (64 KiB), another with a name
    // beyond ASCII (the same name decomposed is another way to it), one in
    // a folder evicted whole, a package (an .rtfd is a folder) and a
    // *.nosync file.
    std::string small;
    std::string accented;
    std::string decomposed;
    std::string deep_folder;
    std::string deep_file;
    std::string package;
    std::string package_member;
    std::string nosync;
};

}  // namespace mac_check
