// Uploads one PACK file to a report server the way faultpost does on Submit, with the same
// configuration (machine hive); the faultpost demo submits with it and bench/upload.sh measures it.
#include <cstdio>
#include <string>

#include "faultpost/upload/file_uploader.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "platform/system/command_line.h"
#include "platform/text/charset.h"

int main(int argc, char** argv) {
    std::string server;
    std::string packFile;
    const auto line = ostrel::sys::makeCommandLine(
        "fp_upload_driver",
        "Upload one PACK file to a report server as faultpost's Submit does, with the machine "
        "hive's upload settings.");
    ostrel::sys::setUsage(*line, "usage: fp_upload_driver SERVER PACK-FILE\n");
    line->add_option("SERVER", server, "The report server, as faultpost's settings name it")
        ->required();
    line->add_option("PACK-FILE", packFile, "The packaged report to upload")->required();
    if (const auto code = ostrel::sys::parseCommandLine(*line, argc, argv, 2))
        return *code;
    ostrel::text::initLocale();
    try {
        faultpost::FileUploader(ostrel::text::fromLocal(server)).upload(packFile);
    } catch (const faultpost::FileUploaderException& error) {
        std::fprintf(stderr, "upload failed: %s\n", ostrel::text::toLocal(error.message()).c_str());
        return 1;
    }
    std::puts("uploaded");
    return 0;
}
