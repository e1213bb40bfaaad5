import { Dialog, DialogContent } from "../components/dialog";
import { useOnboarding } from "./OnboardingProvider";
import { PrerequisitesStep } from "./PrerequisitesStep";
import { ThankYouStep } from "./ThankYouStep";
import { WelcomeStep } from "./WelcomeStep";

export function OnboardingDialog() {
  const { isCompleted, currentStep } = useOnboarding();
  if (isCompleted) return null;
  return (
    // Without onOpenChange neither Escape nor a click outside can close it:
    // only "Finish" does.
    <Dialog open>
      <DialogContent size="wide" showCloseButton={false}>
        <div className="mx-auto w-full max-w-[28rem]">
          {currentStep === "welcome" && <WelcomeStep />}
          {currentStep === "prerequisites" && <PrerequisitesStep />}
          {currentStep === "thank-you" && <ThankYouStep />}
        </div>
      </DialogContent>
    </Dialog>
  );
}
