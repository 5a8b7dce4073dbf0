#pragma once
// Assigns a progress event to an image for a scope and unassigns it on every way out, also
// when an exception (AbortProcessEvent among them) leaves the scope.

#include "image/PixelData.h"

class AssignedEvent {
 public:
  AssignedEvent(PixelData<unsigned short>& image, const ProgressEvent& event) : monitor_(image.Monitor) {
    monitor_.Event = event;
  }
  AssignedEvent(PixelData<float>& image, const ProgressEvent& event) : monitor_(image.Monitor) {
    monitor_.Event = event;
  }
  ~AssignedEvent() { monitor_.Event = nullptr; }
  AssignedEvent(const AssignedEvent&) = delete;
  AssignedEvent& operator=(const AssignedEvent&) = delete;

 private:
  ProgressMonitor& monitor_;
};
