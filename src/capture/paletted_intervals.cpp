// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/paletted_intervals.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "capture/scaler.h"
#include "capture/zmbv_coder.h"

namespace retrace {

namespace {

// What an exception from a worker was, in words for the error message.
std::string describeFailure(const std::exception_ptr& failure)
{
    // Rethrowing is the only way to inspect what an exception_ptr holds. The catch order gives
    // bad_alloc its own words ahead of the other standard exceptions.
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

} // namespace

// At least one worker is always started, even when `threads` is zero or negative.
PalettedIntervals::PalettedIntervals(int width, int height, int threads, WorkerHook hook)
    : width_(width), height_(height), hook_(std::move(hook))
{
    try {
        for (int i = 0; i < std::max(threads, 1); ++i)
            workers_.emplace_back([this] { work(); });
    } catch (...) {
        // Joins the workers already started: a std::thread destroyed while joinable calls
        // std::terminate.
        stop(); // a thread left joinable would end the program
        throw;
    }
}

PalettedIntervals::~PalettedIntervals() { stop(); }

// stopping_ is set under the lock so that waiting workers see it. Workers return only once the
// queue is empty, so queued intervals are still coded before the join completes. Clearing the
// vector makes a second call join nothing.
void PalettedIntervals::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
}

// Only fills in a codec context that describes the stream; no encoder is opened. It returns null
// if allocation fails.
CodecPtr PalettedIntervals::describe(int width, int height)
{
    CodecPtr c(avcodec_alloc_context3(nullptr));
    if (!c)
        return c;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = AV_CODEC_ID_ZMBV;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_PAL8;
    c->gop_size = int(ZmbvKeyInterval);
    return c;
}

// An interval's packets get consecutive pts starting at its first picture's pts. Each full
// interval of ZmbvKeyInterval pictures is submitted and begins with a key frame. The caller then
// waits only while more intervals are outstanding than there are workers. For example, with 4
// workers at most 4 intervals are held in memory.
void PalettedIntervals::add(std::int64_t pts, Picture picture, std::vector<PacketPtr>& ready)
{
    if (!filling_) {
        filling_ = std::make_unique<Interval>();
        filling_->firstPts = pts;
    }
    filling_->pictures.push_back(std::move(picture));
    if (filling_->pictures.size() == ZmbvKeyInterval)
        submit();
    collect(ready, workers_.size());
}

// Submits a partly filled last interval and waits, with `pending` at 0, for every interval to
// finish.
void PalettedIntervals::finish(std::vector<PacketPtr>& ready)
{
    if (filling_)
        submit();
    collect(ready, 0);
}

// Reports the first failure in interval order. A caught exception takes precedence over a plain
// error text.
std::string PalettedIntervals::error() const
{
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        if (!failure_)
            return error_;
        failure = failure_;
    }
    return "a video worker failed: " + describeFailure(failure);
}

// Workers take raw pointers from queued_, while order_ owns each interval in submission order.
// This lets packets come out in pts order even when workers finish out of order.
void PalettedIntervals::submit()
{
    std::lock_guard lock(mutex_);
    queued_.push_back(filling_.get());
    order_.push_back(std::move(filling_));
    wake_.notify_one();
}

void PalettedIntervals::collect(std::vector<PacketPtr>& ready, std::size_t pending)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Only finished intervals at the front are taken. A later interval that is already done
        // waits behind an earlier one that is still running.
        while (!order_.empty() && order_.front()->done) {
            Interval& front = *order_.front();
            // Keeps only the first error or failure. Packets of later intervals are still handed
            // out.
            if (error_.empty() && !failure_) {
                error_ = front.error;
                failure_ = front.failure;
            }
            for (PacketPtr& p : front.packets)
                ready.push_back(std::move(p));
            order_.pop_front();
        }
        if (order_.size() <= pending)
            return;
        finished_.wait(lock);
    }
}

void PalettedIntervals::work()
{
    // Made with the first interval, where running out of memory is caught.
    std::vector<std::uint8_t> frame;
    std::unique_ptr<ScreenScaler> scaler;
    for (;;) {
        Interval* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            // A worker exits only when stopping and the queue is empty, so no submitted interval
            // is left uncoded.
            wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            if (queued_.empty())
                return;
            job = queued_.front();
            queued_.pop_front();
        }
        // Whatever the coding throws goes back with the interval, to the
        // thread that collects it: an exception must not leave a worker.
        try {
            // The hook runs inside the try, so whatever it throws is reported like a coding
            // failure.
            if (hook_)
                hook_(job->firstPts);
            // Allocated lazily inside the try, so running out of memory is reported through the
            // interval instead of ending the thread.
            if (!scaler) {
                frame.resize(std::size_t(width_) * std::size_t(height_));
                scaler = std::make_unique<ScreenScaler>(width_, height_);
            }
            code(*job, frame, *scaler);
        } catch (...) {
            job->failure = std::current_exception();
            // Packets from a partly coded interval are dropped, so only whole intervals reach the
            // output.
            job->packets.clear();
        }
        {
            std::lock_guard lock(mutex_);
            job->done = true;
            // Setting done under the lock pairs with collect reading it under the lock. Clearing
            // the pictures frees them as soon as the interval is coded.
            job->pictures.clear();
        }
        finished_.notify_all();
    }
}

void PalettedIntervals::code(Interval& job, std::vector<std::uint8_t>& frame, ScreenScaler& scaler)
{
    // A new coder for each interval, so its first picture is coded as a key frame (i == 0)
    // independently of other workers.
    ZmbvCoder coder(width_, height_);
    const IndexedFrame* shown = nullptr;
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < job.pictures.size(); ++i) {
        // The frame still holds the last picture scaled into it.
        if (job.pictures[i].get() != shown) {
            shown = job.pictures[i].get();
            scaler.scale(*shown, frame.data(), width_);
        }
        if (!coder.code(frame.data(), width_, shown->palette, i == 0, data)) {
            job.error = "the ZMBV video's compression failed";
            return;
        }
        PacketPtr packet(av_packet_alloc());
        // On failure, the packets already made stay in the job while the error is reported. The
        // interval still counts as done.
        if (!packet || av_new_packet(packet.get(), int(data.size())) < 0) {
            job.error = "cannot allocate a video packet";
            return;
        }
        std::memcpy(packet->data, data.data(), data.size());
        packet->pts = packet->dts = job.firstPts + std::int64_t(i);
        packet->duration = 1;
        if (i == 0)
            packet->flags |= AV_PKT_FLAG_KEY;
        job.packets.push_back(std::move(packet));
    }
}

} // namespace retrace
