import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

const STORAGE_KEY = "onboarding-completed";

export const ONBOARDING_STEPS = ["welcome", "prerequisites", "thank-you"] as const;
export type OnboardingStep = (typeof ONBOARDING_STEPS)[number];

interface OnboardingState {
  currentStep: OnboardingStep;
  goToNextStep: () => void;
  goToPreviousStep: () => void;
  isCompleted: boolean;
  markCompleted: () => void;
}

const OnboardingContext = createContext<OnboardingState | null>(null);

// The step is never stored: a start before finishing begins at the welcome.
export function OnboardingProvider({ children }: { children: ReactNode }) {
  const [index, setIndex] = useState(0);
  const [isCompleted, setCompleted] = useState(() => localStorage.getItem(STORAGE_KEY) === "true");

  const goToNextStep = useCallback(() => setIndex((i) => Math.min(i + 1, ONBOARDING_STEPS.length - 1)), []);
  const goToPreviousStep = useCallback(() => setIndex((i) => Math.max(i - 1, 0)), []);
  const markCompleted = useCallback(() => {
    localStorage.setItem(STORAGE_KEY, "true");
    setCompleted(true);
  }, []);

  const value = useMemo(
    () => ({ currentStep: ONBOARDING_STEPS[index], goToNextStep, goToPreviousStep, isCompleted, markCompleted }),
    [index, goToNextStep, goToPreviousStep, isCompleted, markCompleted],
  );
  return <OnboardingContext.Provider value={value}>{children}</OnboardingContext.Provider>;
}

export function useOnboarding(): OnboardingState {
  const state = useContext(OnboardingContext);
  if (!state) throw new Error("useOnboarding must be used within OnboardingProvider");
  return state;
}
