import { RefreshCwIcon } from "lucide-react";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import { DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { useOnboarding } from "./OnboardingProvider";
import { PrerequisiteRow } from "./PrerequisiteRow";
import { PREREQUISITES, usePrerequisites } from "./usePrerequisites";

export function PrerequisitesStep() {
  const { goToNextStep, goToPreviousStep } = useOnboarding();
  const { status, isChecking, requiredMet, recheck } = usePrerequisites();

  return (
    <div className="flex flex-col gap-5">
      <DialogHeader>
        <DialogTitle>Prerequisites</DialogTitle>
        <DialogDescription>Kestrum requires the following CLI tools to be installed.</DialogDescription>
      </DialogHeader>
      <ul aria-label="Prerequisites" className="flex flex-col gap-2">
        {PREREQUISITES.map((tool) => (
          <PrerequisiteRow key={tool.name} tool={tool} found={status[tool.name]} />
        ))}
      </ul>
      {!isChecking && !requiredMet && (
        <p className="text-xs text-destructive">Please install the required tools before continuing.</p>
      )}
      <div className="flex items-center justify-between gap-2">
        <Button variant="outline" onClick={goToPreviousStep}>
          Back
        </Button>
        <div className="flex gap-2">
          <Button variant="outline" disabled={isChecking} onClick={recheck}>
            <RefreshCwIcon className={cn(isChecking && "animate-spin")} />
            Recheck
          </Button>
          <Button disabled={isChecking || !requiredMet} onClick={goToNextStep}>
            Continue
          </Button>
        </div>
      </div>
    </div>
  );
}
