import { Dialog as DialogPrimitive } from "radix-ui";
import { RocketIcon } from "lucide-react";
import { Button } from "../components/button";
import { DialogDescription } from "../components/dialog";
import { useOnboarding } from "./OnboardingProvider";

export function WelcomeStep() {
  const { goToNextStep } = useOnboarding();
  return (
    <div className="flex flex-col items-center gap-6 text-center">
      <div className="flex size-16 items-center justify-center rounded-full bg-primary/10 text-primary">
        <RocketIcon className="size-7" />
      </div>
      <div className="flex flex-col gap-2.5">
        {/* Larger than the titles of other dialogs. */}
        <DialogPrimitive.Title className="font-heading text-2xl leading-none font-semibold">Kestrum</DialogPrimitive.Title>
        <DialogDescription className="text-[13px] text-balance">
          Welcome to Kestrum. Manage your AI coding agents across multiple workspaces with an integrated terminal
          experience.
        </DialogDescription>
      </div>
      <Button onClick={goToNextStep}>Get Started</Button>
    </div>
  );
}
