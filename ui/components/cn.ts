// Joins the class names that are set. Callers add classes, never override
// ones a primitive already sets.
export function cn(...classes: (string | false | null | undefined)[]): string {
  return classes.filter(Boolean).join(" ");
}
