// The fuzz corpus's manifest (tests/fuzz/corpus.tsv): each file of the
// corpus with the status its conversion ends in, the channel records the
// header reader keeps, and wfm2csv's reason for a file that fails. The tests
// of the reader, the opener, the job and wfm2csv take their faulty files
// from it, so the list is written once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fixture {

struct CorpusFile {
    std::string name;      // the file's name in the corpus folder
    unsigned status;       // the conversion's ConvStatus
    std::size_t records;   // whole channel records the reader keeps
    std::string sentence;  // wfm2csv's reason; empty for a file that converts
    std::string what;      // what the file holds, for messages
    std::string path;      // the file's path, UTF-8
};

struct CorpusManifest {
    std::vector<CorpusFile> files;
    std::string error;  // why the manifest could not be read; empty when it was
};

// Reads the manifest of the source tree this test was built from.
CorpusManifest ReadCorpusManifest();

// The files of the manifest that fail to convert (status other than 0).
std::vector<CorpusFile> FaultyCorpusFiles(const CorpusManifest& manifest);

}  // namespace fixture
