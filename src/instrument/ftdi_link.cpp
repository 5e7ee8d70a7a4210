#include "instrument/ftdi_link.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>

namespace kelvaro {

namespace {

// Every exchange ends with a one-byte acknowledgement; the chip's default 16 ms latency
// timer would hold each of them back that long.
constexpr unsigned char kLatencyMs = 2;

// Largest chunk handed to libftdi at once (its sizes are int).
constexpr size_t kMaxChunk = INT_MAX;

// ftdi_usb_open_dev's failures in the operator's words: it claims the converter's interface,
// which fails (-5) while another program holds it, and needs access to the USB device (-4 when
// libusb cannot open it, -8 when the kernel's driver may not be detached).
std::string openFailure(ftdi_context* ctx, int result)
{
    const std::string detail = std::string(" (libftdi: ") + ftdi_get_error_string(ctx) + ")";
    switch (result) {
    case -5: return "The FTDI USB serial converter is in use by another program" + detail;
    case -4:
    case -8: return "No permission to use the FTDI USB serial converter" + detail;
    default: return "The FTDI USB serial converter could not be opened" + detail;
    }
}

}  // namespace

FtdiLink::~FtdiLink()
{
    if (ctx_) close();
}

bool FtdiLink::open()
{
    if (ctx_) return false;
    openError_.clear();
    // ftdi_new also initialises libusb and returns null when that fails.
    ftdi_context* ctx = ftdi_new();
    if (!ctx) {
        openError_ = "The USB library could not be started";
        return false;
    }

    // Vendor and product 0 search all of FTDI's default ids.
    ftdi_device_list* list = nullptr;
    const int found = ftdi_usb_find_all(ctx, &list, 0, 0);
    int opened = -1;
    if (found < 0) openError_ = std::string("The USB devices could not be listed: ") + ftdi_get_error_string(ctx);
    else if (found == 0 || !list) openError_ = "No FTDI USB serial converter found";
    else opened = ftdi_usb_open_dev(ctx, list->dev);
    if (found > 0 && list && opened != 0) openError_ = openFailure(ctx, opened);
    if (list) ftdi_list_free(&list);
    if (opened == 0 && ftdi_set_latency_timer(ctx, kLatencyMs) != 0) {
        openError_ = std::string("The FTDI USB serial converter could not be set up: ") + ftdi_get_error_string(ctx);
        opened = -1;
    }
    if (opened != 0) {
        ftdi_usb_close(ctx);
        ftdi_free(ctx);
        return false;
    }
    ctx->usb_read_timeout = kLineTimeoutMs;
    ctx->usb_write_timeout = kLineTimeoutMs;
    readMs_ = kLineTimeoutMs;
    ctx_ = ctx;
    return true;
}

bool FtdiLink::setBaudRate(int baud)
{
    if (!ctx_ || baud <= 0) return false;
    return ftdi_set_baudrate(ctx_, baud) == 0;
}

bool FtdiLink::setDataCharacteristics(int dataBits, int stopBits, int parity)
{
    if (!ctx_ || dataBits != 8 || parity != 0) return false;
    ftdi_stopbits_type stop;
    switch (stopBits) {
    case 0: stop = STOP_BIT_1; break;
    case 2: stop = STOP_BIT_2; break;
    default: return false;
    }
    return ftdi_set_line_property(ctx_, BITS_8, stop, NONE) == 0;
}

bool FtdiLink::setFlowControl(int mode, uint8_t xon, uint8_t xoff)
{
    if (!ctx_ || mode != 0) return false;
    // ftdi_setflowctrl cannot pass the XON/XOFF characters along, so send the request
    // ourselves: flow control off, with the characters in the value field.
    const uint16_t value = static_cast<uint16_t>(xon | (xoff << 8));
    const uint16_t index = static_cast<uint16_t>(SIO_DISABLE_FLOW_CTRL | ctx_->index);
    const int r = libusb_control_transfer(ctx_->usb_dev, FTDI_DEVICE_OUT_REQTYPE,
                                          SIO_SET_FLOW_CTRL_REQUEST, value, index, nullptr, 0,
                                          static_cast<unsigned>(ctx_->usb_write_timeout));
    return r >= 0;
}

bool FtdiLink::setTimeouts(int readMs, int writeMs)
{
    if (!ctx_ || readMs < 0 || writeMs < 0) return false;
    ctx_->usb_read_timeout = readMs;
    ctx_->usb_write_timeout = writeMs;
    readMs_ = readMs;
    return true;
}

bool FtdiLink::write(const uint8_t* data, size_t n, size_t* written)
{
    if (written) *written = 0;
    if (!ctx_) return false;
    size_t sent = 0;
    bool failed = false;
    while (sent < n) {
        const int chunk = static_cast<int>(std::min(n - sent, kMaxChunk));
        const int r = ftdi_write_data(ctx_, data + sent, chunk);
        if (r <= 0) {
            failed = true;
            break;
        }
        sent += static_cast<size_t>(r);
    }
    if (written) *written = sent;
    return !failed && sent == n;
}

bool FtdiLink::read(uint8_t* data, size_t n, size_t* got)
{
    if (got) *got = 0;
    if (!ctx_) return false;
    // ftdi_read_data comes back with whatever the chip had, often nothing, so keep asking
    // until all bytes are in or the read timeout has passed.
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(readMs_);
    size_t total = 0;
    bool failed = false;
    while (total < n) {
        const int chunk = static_cast<int>(std::min(n - total, kMaxChunk));
        const int r = ftdi_read_data(ctx_, data + total, chunk);
        if (r < 0) {
            failed = true;
            break;
        }
        total += static_cast<size_t>(r);
        if (total < n && steady_clock::now() >= deadline) break;
    }
    if (got) *got = total;
    return !failed;
}

bool FtdiLink::discardInput()
{
    if (!ctx_) return false;
    return ftdi_tciflush(ctx_) == 0;
}

bool FtdiLink::close()
{
    if (!ctx_) return false;
    ftdi_context* ctx = ctx_;
    ctx_ = nullptr;
    const bool ok = ftdi_usb_close(ctx) == 0;
    ftdi_free(ctx);
    return ok;
}

}  // namespace kelvaro
