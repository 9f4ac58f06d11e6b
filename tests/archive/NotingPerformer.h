#pragma once

#include <string>
#include <vector>

#include "PError.h"
#include "Performer.h"

// The archive service with its last record in view and the lines it would send to the
// platform log kept, for tests that call it directly.
class NotingPerformer : public Performer {
  public:
    PError& record() { return lastError; }
    std::vector<std::string> notes;

  protected:
    void note(const std::string& text) override { notes.push_back(text); }
};
