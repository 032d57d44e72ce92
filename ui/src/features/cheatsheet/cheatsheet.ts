// The cheat sheet's fixed content and its search. The content is reference
// material written for this app; nothing here calls the core.

export interface CheatItem {
  label: string;
  detail: string;
}

export interface CheatCategory {
  title: string;
  items: readonly CheatItem[];
}

export interface CheatHit extends CheatItem {
  category: string;
}

const items = (pairs: [string, string][]): CheatItem[] => pairs.map(([label, detail]) => ({ label, detail }));

export const CHEAT_SHEET: readonly CheatCategory[] = [
  {
    title: 'Big-O Complexity',
    items: items([
      ['Array Access', 'O(1) time | O(1) space'],
      ['Array Search', 'O(n) time | O(1) space'],
      ['Array Insert/Delete', 'O(n) time | O(1) space'],
      ['Sorted Array Search', 'O(log n) binary search'],
      ['Hash Table Lookup', 'O(1) avg | O(n) worst'],
      ['Hash Table Insert', 'O(1) avg | O(n) worst'],
      ['Linked List Access', 'O(n) time | O(1) space'],
      ['Linked List Insert (head)', 'O(1) time | O(1) space'],
      ['BST Search/Insert', 'O(log n) avg | O(n) worst'],
      ['Heap Insert', 'O(log n) time'],
      ['Heap Extract Min/Max', 'O(log n) time'],
      ['Bubble Sort', 'O(n²) time | O(1) space'],
      ['Merge Sort', 'O(n log n) time | O(n) space'],
      ['Quick Sort', 'O(n log n) avg | O(n²) worst'],
      ['Counting Sort', 'O(n + k) time | O(k) space'],
      ['BFS / DFS', 'O(V + E) time | O(V) space'],
      ["Dijkstra's", 'O((V + E) log V) with min-heap'],
      ['Dynamic Programming', 'O(n * subproblems) typically'],
    ]),
  },
  {
    title: 'Common Patterns',
    items: items([
      ['Two Pointers', 'Use when: sorted array, finding pairs, removing duplicates. Start from both ends or same end.'],
      ['Sliding Window', 'Use when: contiguous subarray/substring, max sum, min length. Expand right, shrink left.'],
      ['Binary Search', 'Use when: sorted input, find target/boundary. O(log n). Watch for overflow in mid calc.'],
      ['BFS (Breadth-First)', 'Use when: shortest path, level-order traversal. Queue-based. Good for unweighted graphs.'],
      ['DFS (Depth-First)', 'Use when: path finding, connected components, tree traversal. Stack/recursion based.'],
      ['Backtracking', 'Use when: permutations, combinations, constraint satisfaction. Try choices, undo on failure.'],
      ['Dynamic Programming', 'Use when: overlapping subproblems, optimal substructure. Memoize or tabulate.'],
      ['Greedy', 'Use when: local optimal leads to global optimal. Interval scheduling, Huffman, activity selection.'],
      ['Monotonic Stack', 'Use when: next greater/smaller element, histogram problems. Maintain sorted stack.'],
      ['Union-Find', 'Use when: connected components, cycle detection. Path compression + union by rank = O(α(n)).'],
      ['Topological Sort', "Use when: dependency ordering, course schedule. BFS (Kahn's) or DFS-based."],
      ['Trie', 'Use when: prefix matching, autocomplete, word search. O(L) per operation, L = word length.'],
    ]),
  },
  {
    title: 'Data Structures',
    items: items([
      ['Array / List', 'Random access O(1). Insert/delete O(n). Cache-friendly. Use for indexed access.'],
      ['Linked List', 'Insert/delete O(1) at known pos. Access O(n). Use for frequent insert/delete.'],
      ['Stack (LIFO)', 'Push/pop O(1). Use for: undo, parentheses matching, DFS, expression eval.'],
      ['Queue (FIFO)', 'Enqueue/dequeue O(1). Use for: BFS, task scheduling, buffering.'],
      ['Hash Map / Set', 'Get/set O(1) avg. Use for: frequency counting, dedup, caching, two-sum.'],
      ['Heap / Priority Queue', "Insert O(log n), extract-min O(log n). Use for: top-K, median, Dijkstra's."],
      ['Binary Search Tree', 'Search/insert O(log n) balanced. Use for: ordered data, range queries.'],
      ['Graph (Adj List)', 'Space O(V+E). Use adj list for sparse, adj matrix for dense. BFS/DFS traversal.'],
      ['Trie (Prefix Tree)', 'Insert/search O(L). Use for: autocomplete, spell check, IP routing.'],
      ['Segment Tree', 'Range query/update O(log n). Use for: range sum, min/max queries.'],
    ]),
  },
  {
    title: 'System Design',
    items: items([
      ['Load Balancer', 'Distributes traffic across servers. Round-robin, least connections, consistent hashing.'],
      ['Caching', 'Redis/Memcached. LRU/LFU eviction. Cache-aside, write-through, write-behind patterns.'],
      ['Database Sharding', 'Horizontal partitioning. Hash-based or range-based. Consider rebalancing cost.'],
      ['CAP Theorem', 'Choose 2 of 3: Consistency, Availability, Partition tolerance. CP or AP in practice.'],
      ['Message Queue', 'Kafka, RabbitMQ, SQS. Decouple services. Async processing. Event-driven architecture.'],
      ['CDN', 'Edge servers cache static content. Reduces latency. CloudFront, Cloudflare, Akamai.'],
      ['Database Replication', 'Primary-replica. Read replicas for scaling reads. Eventual vs strong consistency.'],
      ['Rate Limiting', 'Token bucket, sliding window. Protect APIs. 429 status code. Per-user or per-IP.'],
      ['Microservices', 'Independent deploy. API Gateway. Service discovery. Circuit breaker pattern.'],
      ['SQL vs NoSQL', 'SQL: ACID, joins, schema. NoSQL: flexible schema, horizontal scale. Choose by use case.'],
      ['WebSockets', 'Full-duplex, persistent connection. Use for: chat, notifications, real-time updates.'],
      ['API Design', 'REST: resource-based, HTTP verbs. GraphQL: flexible queries. gRPC: fast, typed, streaming.'],
    ]),
  },
];

/** True while the search field holds nothing but white space: the tabs show then. */
export function isBlankSearch(query: string): boolean {
  return query.trim() === '';
}

/**
 * Every item, in category and item order, whose label or detail contains the
 * query, compared in lower case. The query is lowered but not trimmed, so
 * " heap" finds only words that follow a space.
 */
export function searchCheatSheet(query: string, sheet: readonly CheatCategory[] = CHEAT_SHEET): CheatHit[] {
  const needle = query.toLowerCase();
  return sheet.flatMap((category) =>
    category.items
      .filter((item) => item.label.toLowerCase().includes(needle) || item.detail.toLowerCase().includes(needle))
      .map((item) => ({ ...item, category: category.title })),
  );
}

/** The line shown when a search finds nothing. */
export function noResultsText(query: string): string {
  return `No results for "${query}"`;
}
