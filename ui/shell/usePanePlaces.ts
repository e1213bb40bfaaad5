import { useEffect, useMemo, useRef } from "react";
import { watchedAgents } from "../attention/watchedAgents";
import { useRecordTree } from "../model/queries";
import { useSplitView, useTask, useWorkspace } from "../base/selection";
import { focusedAgent } from "../base/splitView";

/** A pane's agent with the task and workspace it belongs to. */
export interface PanePlace {
  agentId: string;
  taskId: string;
  workspaceId: string;
}

/**
 * The split view's panes whose agents are there to show (not archived, nor
 * in an archived task), in order. Panes kept from the last run whose agents
 * are gone are dropped once the store has been read; the task and workspace
 * selections follow the focused pane.
 */
export function usePanePlaces(): { places: PanePlace[]; focused: string | null } {
  const { view, closePanes } = useSplitView();
  const { setCurrentTaskId } = useTask();
  const { setActiveWorkspaceId } = useWorkspace();
  const account = useRecordTree();
  // Most starts show no pane: the walk of every agent waits until one is.
  const hasPanes = view.panes.length > 0;
  const watched = useMemo(() => (account.$isLoaded && hasPanes ? watchedAgents(account) : null), [account, hasPanes]);

  const places = useMemo(
    () =>
      view.panes.flatMap((agentId) => {
        const agent = watched?.get(agentId);
        return agent ? [{ agentId, taskId: agent.taskId, workspaceId: agent.workspaceId }] : [];
      }),
    [view.panes, watched],
  );

  // Only the view read at start: an agent made just now may reach the store's tree a moment after its pane.
  const pruned = useRef(false);
  const loaded = account.$isLoaded;
  useEffect(() => {
    if (!loaded || pruned.current) return;
    pruned.current = true;
    if (!watched) return;
    const gone = view.panes.filter((agentId) => !watched.has(agentId));
    if (gone.length > 0) closePanes(gone);
  }, [loaded, watched, view.panes, closePanes]);

  const focused = focusedAgent(view);
  const place = places.find((each) => each.agentId === focused);
  // Followed when the focus or the agent's place changes, not on every change of the store.
  const taskId = place?.taskId;
  const workspaceId = place?.workspaceId;
  useEffect(() => {
    if (taskId === undefined || workspaceId === undefined) return;
    setActiveWorkspaceId(workspaceId);
    setCurrentTaskId(taskId);
  }, [focused, taskId, workspaceId, setActiveWorkspaceId, setCurrentTaskId]);

  return { places, focused };
}
