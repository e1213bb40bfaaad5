/**
 * Whether a task passes the task list's search. The query is taken as typed,
 * spaces included; a task without a name passes only the empty query.
 */
export function matchesTaskSearch(task: { name?: string }, query: string): boolean {
  if (query === "") return true;
  return task.name !== undefined && task.name.toLowerCase().includes(query.toLowerCase());
}
