// Running one libcurl transfer so that a cancellation wakes it at once, and naming its failure.
#pragma once

#include <curl/curl.h>

#include <string>

namespace ulvo {

class CancelSignal;

struct TransferOutcome {
    CURLcode code = CURLE_OK;
    bool cancelled = false;
};

// Runs the transfer to its end on the calling thread. With a signal, firing it stops the
// transfer and abandons its connection.
TransferOutcome run_transfer(CURL* handle, CancelSignal* signal);

// The bridge's lower-case error code for a libcurl result, from the result code alone.
std::string classify_http_error(CURLcode code);

}  // namespace ulvo
