import { useState } from "react";
import { Button } from "../components/button";
import { DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { Input } from "../components/input";
import { Label } from "../components/label";
import { useAnalytics } from "../services/analytics";
import { useOnboarding } from "./OnboardingProvider";

export function ThankYouStep() {
  const { goToPreviousStep, markCompleted } = useOnboarding();
  const analytics = useAnalytics();
  const [email, setEmail] = useState("");

  const finish = () => {
    // Set once: an address given on a later install never replaces the first.
    const address = email.trim();
    analytics?.capture("Complete Onboarding", address ? { $set_once: { email: address } } : undefined);
    markCompleted();
  };

  return (
    <div className="flex flex-col gap-5">
      <DialogHeader>
        <DialogTitle>You're All Set!</DialogTitle>
        <DialogDescription>Thank you for setting up Kestrum.</DialogDescription>
      </DialogHeader>
      <div className="flex flex-col gap-1.5">
        <Label htmlFor="onboarding-email">Email (optional)</Label>
        <Input
          id="onboarding-email"
          type="email"
          placeholder="you@example.com"
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
        <p className="text-xs text-muted-foreground">Stay updated on new features and releases.</p>
      </div>
      <p className="rounded-lg bg-muted px-3 py-2 text-xs leading-relaxed text-muted-foreground">
        Anonymous usage analytics help improve Kestrum. You can change this in Settings.
      </p>
      <div className="flex items-center justify-between gap-2">
        <Button variant="outline" onClick={goToPreviousStep}>
          Back
        </Button>
        <Button onClick={finish}>Finish</Button>
      </div>
    </div>
  );
}
