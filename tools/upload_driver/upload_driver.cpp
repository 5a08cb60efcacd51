// Uploads one PACK file to a report server the way faultpost does on Submit, with the same
// configuration (machine hive); the faultpost demo submits with it and bench/upload.sh measures it.
#include <cstdio>

#include "faultpost/upload/file_uploader.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "platform/text/charset.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fp_upload_driver SERVER PACK-FILE\n");
        return 2;
    }
    ostrel::text::initLocale();
    try {
        faultpost::FileUploader(ostrel::text::fromLocal(argv[1])).upload(argv[2]);
    } catch (const faultpost::FileUploaderException& error) {
        std::fprintf(stderr, "upload failed: %s\n", ostrel::text::toLocal(error.message()).c_str());
        return 1;
    }
    std::puts("uploaded");
    return 0;
}
