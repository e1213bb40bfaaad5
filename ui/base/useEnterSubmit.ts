import { useCallback, useEffect, useRef, type KeyboardEvent } from "react";

// How long after a submission has finished a further Enter is still taken as
// part of the same key press.
const ENTER_RELEASE_MS = 10;

interface EnterSubmitOptions {
  onSubmit: () => unknown;
  canSubmit: boolean;
  isOpen: boolean;
  isSubmitting: boolean;
}

/** Enter-to-submit for a naming dialog's text field; a held or doubled Enter submits once. */
export function useEnterSubmit({ onSubmit, canSubmit, isOpen, isSubmitting }: EnterSubmitOptions) {
  const pending = useRef(false);

  useEffect(() => {
    if (!isOpen) pending.current = false;
  }, [isOpen]);

  return useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      if (event.key !== "Enter") return;
      if (!canSubmit || !isOpen || isSubmitting || pending.current) return;
      event.preventDefault();
      pending.current = true;
      const release = () => {
        setTimeout(() => {
          pending.current = false;
        }, ENTER_RELEASE_MS);
      };
      let result: unknown;
      try {
        result = onSubmit();
      } finally {
        Promise.resolve(result).then(release, release);
      }
    },
    [onSubmit, canSubmit, isOpen, isSubmitting],
  );
}
