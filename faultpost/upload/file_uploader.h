// Sends a finished PACK file to the report server in one XML-RPC call, uploadQualityReport.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xmlrpc-c/base.hpp>

#include "faultpost/upload/call_status.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "faultpost/upload/xmlrpc_client.h"

namespace faultpost {

// How an upload ended that raised nothing.
enum class UploadOutcome { Sent, Cancelled };

class FileUploader {
  public:
    // `server` is the configured "server" value: a host name, optionally ":" and a port.
    explicit FileUploader(const std::wstring& server);

    // Sends the whole file at `packagePath` (bytes as the file system takes them) and checks that
    // the server answered an int. The file is opened once, here, and streamed from that
    // descriptor: memory stays the same whatever its size. `progress` (may be empty) is asked on
    // this thread as the request goes out; Cancel ends the upload with UploadOutcome::Cancelled.
    // Raises FileUploaderException.
    UploadOutcome upload(const std::string& packagePath,
                         const TransferProgress& progress = TransferProgress());

    // Calls the remote method `methodName` (without the prefix) with positional string arguments
    // (UTF-8). Every failure is reported in the result, none is raised: CallStatus::SetupFailed or
    // CallStatus::UnknownName when the call could not be made, CallStatus::Failed when it went out and failed.
    CallResult invoke(const std::wstring& methodName, const std::vector<std::string>& arguments,
                      bool secure);

    // Makes a client for this server's endpoint with the system's proxy and the configured
    // time-out and CA bundle; null when the transport cannot be set up.
    std::unique_ptr<XmlRpcClient> openProxy(bool secure);

  private:
    std::wstring server_;
};

}  // namespace faultpost
