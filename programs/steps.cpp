#include "programs/steps.h"

#include "platform/step_log.h"

namespace tx::programs {

void RunProgram(frame::Program program, int argc, char** argv,
                std::initializer_list<Phase> phases) {
  platform::NoteStep("StartProgram");
  frame::StartProgram(program, argc, argv);
  for (const Phase& phase : phases) {
    for (const Step& step : phase) {
      platform::NoteStep(step.name);
      step.run();
    }
  }
  // The last phase ends the process; were it left out, the run would still end as it would.
  platform::EndProcess(0);
}

}  // namespace tx::programs
