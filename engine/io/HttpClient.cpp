/*
 * Runs each HTTP request on its own thread and hands the result back through a per-frame update.
 * sendImmediate starts a worker, the worker queues its response in finished_, and
 * dispatchResponses joins the thread and then runs the callback. mutex_ guards the two lists and
 * the in-flight count shared by these steps, while the installed transport has a mutex of its own.
 */
#include "engine/io/HttpClient.h"

#include "engine/app/Director.h"
#include "engine/app/Scheduler.h"
#include "engine/core/Log.h"

namespace kiln {
namespace {

std::mutex g_transportMutex;
std::shared_ptr<HttpTransport> g_transport;
HttpClient* g_client = nullptr;

}  // namespace

void setHttpTransport(std::shared_ptr<HttpTransport> transport) {
  std::lock_guard<std::mutex> lock(g_transportMutex);
  g_transport = std::move(transport);
}

std::shared_ptr<HttpTransport> httpTransport() {
  std::lock_guard<std::mutex> lock(g_transportMutex);
  return g_transport;
}

HttpClient* HttpClient::getInstance() {
  if (!g_client) g_client = new HttpClient;
  return g_client;
}

void HttpClient::destroyInstance() {
  delete g_client;
  g_client = nullptr;
}

HttpClient::HttpClient() = default;

HttpClient::~HttpClient() {
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  // Joined without the lock, because a worker needs mutex_ to queue its response before it can
  // end. Its callback is then destroyed unrun with finished_.
  for (Worker& w : workers) w.thread.join();
  if (scheduled_ && Director::hasInstance()) Director::getInstance()->getScheduler()->unscheduleUpdate(this);
}

void HttpClient::sendImmediate(HttpRequest request, Callback callback) {
  if (!scheduled_ && Director::hasInstance()) {
    Director::getInstance()->getScheduler()->scheduleUpdate(this, Scheduler::PRIORITY_SYSTEM, false,
                                                            [this](float) { dispatchResponses(); });
    scheduled_ = true;
  }
  std::shared_ptr<HttpTransport> transport = httpTransport();
  // Held until the Worker entry is stored, so even an instant transfer cannot queue its response
  // before dispatchResponses could find its thread.
  std::lock_guard<std::mutex> lock(mutex_);
  ++inFlight_;
  const uint64_t id = nextWorker_++;
  std::thread worker([this, id, transport, request = std::move(request), callback = std::move(callback)]() mutable {
    HttpResponse response;
    if (transport) {
      response = transport->perform(request);
    } else {
      response.errorText = "no HTTP transport";
    }
    response.tag = request.tag;
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(Finished{id, std::move(response), std::move(callback)});
  });
  workers_.push_back(Worker{id, std::move(worker)});
}

void HttpClient::dispatchResponses() {
  std::vector<Finished> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done.swap(finished_);
    // The count includes finished requests until they are collected here, before their callbacks
    // run.
    inFlight_ -= done.size();
  }
  // A finished worker only has to return: join it now.
  for (const Finished& f : done) {
    std::thread finishedThread;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = workers_.begin(); it != workers_.end(); ++it) {
        if (it->id != f.worker) continue;
        finishedThread = std::move(it->thread);
        workers_.erase(it);
        break;
      }
    }
    if (finishedThread.joinable()) finishedThread.join();
  }
  // Run without the lock, so a callback may call sendImmediate or pendingCount.
  for (Finished& f : done)
    if (f.callback) f.callback(f.response);
}

size_t HttpClient::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

}  // namespace kiln
